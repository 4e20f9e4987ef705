# Reproducible builds: one commit gives the same bytes in every package,
# wherever and whenever it is built (included from CMakeLists.txt).
#
# COSMETIC_SOURCE_DATE_EPOCH is the one time every artefact carries: the
# SOURCE_DATE_EPOCH of the environment when it is set, else the time of the
# last commit, else (no git, as in a source tarball) midnight UTC of the
# newest CHANGELOG.md version's date. The build path is mapped to "." in
# what the compilers write; the packages get their times, owners, modes and
# member order fixed by packaging/reproducible.cmake.

# Seconds since 1970 of midnight UTC on YEAR-MONTH-DAY (days from the
# civil date, as in Howard Hinnant's algorithm).
function(cosmetic_epoch_of_date year month day result)
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR yearOfEra "${year} - ${era} * 400")
  if(month GREATER 2)
    math(EXPR shifted "${month} - 3")
  else()
    math(EXPR shifted "${month} + 9")
  endif()
  math(EXPR dayOfYear "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR dayOfEra
       "${yearOfEra} * 365 + ${yearOfEra} / 4 - ${yearOfEra} / 100 + ${dayOfYear}")
  math(EXPR days "${era} * 146097 + ${dayOfEra} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${result} ${seconds} PARENT_SCOPE)
endfunction()

function(cosmetic_source_date_epoch result)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(${result} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(COSMETIC_GIT git)
  if(COSMETIC_GIT AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    # Whoever owns the clone: safe.directory only for this command.
    execute_process(
      COMMAND "${COSMETIC_GIT}" -c "safe.directory=${PROJECT_SOURCE_DIR}"
              -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE committed OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND committed MATCHES "^[0-9]+$")
      set(${result} ${committed} PARENT_SCOPE)
      return()
    endif()
  endif()
  file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" headings
       REGEX "^## [0-9.]+ \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
  list(GET headings 0 newest)
  string(REGEX MATCH "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])" ignored
         "${newest}")
  cosmetic_epoch_of_date(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} dated)
  set(${result} ${dated} PARENT_SCOPE)
endfunction()

cosmetic_source_date_epoch(COSMETIC_SOURCE_DATE_EPOCH)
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
file(WRITE "${COSMETIC_CPACK_PROJECT_FILE}"
  "set(ENV{SOURCE_DATE_EPOCH} \"${COSMETIC_SOURCE_DATE_EPOCH}\")\n"
  "set(ENV{TZ} UTC)\n"
  "set(COSMETIC_PYTHON \"${Python3_EXECUTABLE}\")\n"
  "set(COSMETIC_REPRODUCIBLE_ARCHIVE \"${PROJECT_SOURCE_DIR}/packaging/reproducible-archive.py\")\n")
set(CPACK_PROJECT_CONFIG_FILE "${COSMETIC_CPACK_PROJECT_FILE}")
