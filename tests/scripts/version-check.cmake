# The version has one source, project() in CMakeLists.txt, given here as
# VERSION. The newest entry of CHANGELOG.md (the Debian changelog is made
# from it) and the header of the manual page must name the same version.
# Usage: cmake -DVERSION=<version> -DSOURCE_DIR=<dir> -P version-check.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" headings REGEX "^## ")
set(changelogVersion "(none)")
if(headings)
  list(GET headings 0 newest)
  if(newest MATCHES "^## ([^ ]+)")
    set(changelogVersion "${CMAKE_MATCH_1}")
  endif()
endif()

file(STRINGS "${SOURCE_DIR}/docs/cosmetic-manager.1" header REGEX "^\\.TH ")
set(manualVersion "(none)")
if(header MATCHES "\"cosmetic-manager ([^\"]*)\"")
  set(manualVersion "${CMAKE_MATCH_1}")
endif()

message("project(): ${VERSION}, newest in CHANGELOG.md: ${changelogVersion}, "
        ".TH of cosmetic-manager.1: ${manualVersion}")
if(NOT changelogVersion STREQUAL VERSION OR NOT manualVersion STREQUAL VERSION)
  message(FATAL_ERROR "the versions disagree: a new version needs its "
          "CHANGELOG.md entry and the .TH line of cosmetic-manager.1")
endif()
