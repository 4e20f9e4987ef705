# CPack runs this after it has built the packages. CMake 3.25 writes the
# md5sums of the -dbgsym package with absolute paths of the build
# machine and makes the .debug files executable. This rebuilds that
# package as debhelper makes -dbgsym packages: md5sums relative to the
# root, files mode 0644, the source package named, and the documentation
# directory (licence, change log) a link to the program's.
cmake_minimum_required(VERSION 3.25)
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(root "${package}.root")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${root}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # Folders as dpkg-deb wants them, whatever the umask of the extraction.
  file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
  foreach(folder IN LISTS folders "${root}")
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}"
       "${root}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(CHMOD "${root}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE
         GROUP_READ WORLD_READ)
    file(MD5 "${root}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
  file(READ "${root}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Source:")
    string(REGEX REPLACE "(^|\n)(Package: [^\n]*\n)"
           "\\1\\2Source: ${CPACK_PACKAGE_NAME}\n" control "${control}")
    file(WRITE "${root}/DEBIAN/control" "${control}")
  endif()
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${CPACK_PACKAGE_NAME}"
       "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group --build "${root}"
                          "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
