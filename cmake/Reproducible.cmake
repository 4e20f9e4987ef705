# Reproducible builds: one commit gives the same bytes in every package,
# wherever and whenever it is built (included from CMakeLists.txt).
#
# COSMETIC_SOURCE_DATE_EPOCH is the one time every artefact carries: the
# SOURCE_DATE_EPOCH of the environment when it is set, else the time of the
# last commit, else (no git, as in a source tarball) midnight UTC of the
# newest CHANGELOG.md version's date. The build path is mapped to "." in
# what the compilers write; the packages get their times, owners, modes and
# member order fixed by packaging/reproducible.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
cosmetic_source_date_epoch("${PROJECT_SOURCE_DIR}" COSMETIC_SOURCE_DATE_EPOCH)
message(STATUS "Packages dated ${COSMETIC_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")

# No build path in the programs (assertions' file names, debug
# information): the source tree is ".", and so is a build tree outside it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  file(RELATIVE_PATH inside "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
  if(inside MATCHES "^\\.\\.")
    add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  endif()
endif()
# MinGW's linker and strip write the time into a program's header unless
# SOURCE_DATE_EPOCH tells them which; cpack's strip gets it from the
# CPack project file below.
if(MINGW)
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${COSMETIC_SOURCE_DATE_EPOCH}")
endif()
# Installed directories are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# What cpack reads before it packs (CPACK_PROJECT_CONFIG_FILE): the date in
# its own environment, which CPack and the tools it starts take, and the
# script that makes each package reproducible once it is built.
find_package(Python3 COMPONENTS Interpreter)
set(COSMETIC_CPACK_PROJECT_FILE "${PROJECT_BINARY_DIR}/CPackReproducible.cmake")
# The date is taken anew when cpack runs, so that a commit made since the
# configure step counts.
file(WRITE "${COSMETIC_CPACK_PROJECT_FILE}"
  "include(\"${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake\")\n"
  "cosmetic_source_date_epoch(\"${PROJECT_SOURCE_DIR}\" epoch)\n"
  "set(ENV{SOURCE_DATE_EPOCH} \"\${epoch}\")\n"
  "set(ENV{TZ} UTC)\n"
  "set(COSMETIC_PYTHON \"${Python3_EXECUTABLE}\")\n"
  "set(COSMETIC_REPRODUCIBLE_ARCHIVE \"${PROJECT_SOURCE_DIR}/packaging/reproducible-archive.py\")\n")
set(CPACK_PROJECT_CONFIG_FILE "${COSMETIC_CPACK_PROJECT_FILE}")
