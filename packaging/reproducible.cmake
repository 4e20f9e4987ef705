# CPack runs this after it has built the packages (the last of the
# post-build scripts): it makes each of them the same bytes for the same
# sources, whatever the build's path, time, time zone, umask, user or file
# system. SOURCE_DATE_EPOCH is in cpack's environment (the CPack project
# file that cmake/Reproducible.cmake writes). Debian packages are built
# anew by dpkg-deb, which sorts their members and clamps their times to
# SOURCE_DATE_EPOCH, with modes 0755 for folders and programs and 0644 for
# the rest and the installed size counted from the files' sizes; tarballs and zips are rewritten by reproducible-archive.py.
cmake_minimum_required(VERSION 3.25)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "reproducible.cmake: no SOURCE_DATE_EPOCH in cpack's environment")
endif()

function(rebuild_debian_package package)
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  set(root "${package}.root")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${root}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
      continue()
    endif()
    if(IS_DIRECTORY "${entry}" OR entry MATCHES "/usr/bin/[^/]*$"
       OR entry MATCHES "/DEBIAN/(pre|post)(inst|rm)$")
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
           WORLD_READ)
    endif()
  endforeach()
  file(CHMOD "${root}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # Installed-Size as dpkg-gencontrol counts it, not as the file system
  # stores the files: each file's size in KiB rounded up, one for every
  # other entry.
  set(kib 0)
  foreach(entry IN LISTS entries)
    file(RELATIVE_PATH inRoot "${root}" "${entry}")
    if(inRoot MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${entry}" OR IS_DIRECTORY "${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${root}/DEBIAN/control" control)
  string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+" "\\1Installed-Size: ${kib}"
         control "${control}")
  file(WRITE "${root}/DEBIAN/control" "${control}")
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group --build "${root}"
                          "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endfunction()

set(archives "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.d?deb$")
    rebuild_debian_package("${package}")
  elseif(package MATCHES "\\.(tar\\.gz|zip)$")
    list(APPEND archives "${package}")
  endif()
endforeach()
if(archives)
  if(NOT COSMETIC_PYTHON)
    message(FATAL_ERROR "reproducible.cmake: packing ${archives} needs Python 3")
  endif()
  execute_process(COMMAND "${COSMETIC_PYTHON}" "${COSMETIC_REPRODUCIBLE_ARCHIVE}"
                          "${epoch}" ${archives}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
