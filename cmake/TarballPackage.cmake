# Static Linux builds: `cpack` makes cosmetic-manager-<version>-linux-<arch>.tar.gz,
# one folder holding the program, the README, the licence and the manual
# page (read in place with `man ./cosmetic-manager.1`), as the static
# tarballs of other command-line tools are laid out. Unpacked anywhere, the
# program runs from there on any Linux of its architecture.
install(TARGETS cosmetic-manager RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/docs/cosmetic-manager.1
        DESTINATION .)
set(CPACK_PACKAGE_NAME cosmetic-manager)
set(CPACK_PACKAGE_VENDOR "cosmetic-manager developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console cosmetics inventory manager (Simplified Chinese)")
set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR TGZ)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The same bytes from the same sources (see packaging/reproducible.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/reproducible.cmake)
include(CPack)
