# Windows: `cpack -G ZIP` makes a zip of one folder holding the program,
# the README and the licence; unzipped anywhere, the program runs from
# there with no DLL but the system's.
install(TARGETS cosmetic-manager RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
endif()
set(CPACK_PACKAGE_NAME cosmetic-manager)
set(CPACK_PACKAGE_VENDOR "cosmetic-manager developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console cosmetics inventory manager (Simplified Chinese)")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
