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
# The same bytes from the same sources (see packaging/reproducible.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/reproducible.cmake)
include(CPack)

# `cmake --build . --target installer` makes the Windows installer
# cosmetic-manager-<version>-windows-x86_64.msi beside the zip (wixl,
# msibuild and faketime must be installed: packages wixl, msitools,
# faketime).
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:cosmetic-manager>
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${PROJECT_BINARY_DIR}/cosmetic-manager-${PROJECT_VERSION}-windows-x86_64.msi
          -DSTRIP=${CMAKE_STRIP}
          -P ${PROJECT_SOURCE_DIR}/packaging/windows-installer.cmake
  DEPENDS cosmetic-manager
  VERBATIM)
