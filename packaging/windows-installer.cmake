# Makes the Windows installer cosmetic-manager-<version>-windows-x86_64.msi
# with wixl (msitools) from the built program, the README and the licence:
# see cosmetic-manager.wxs.in for what it installs where. The same inputs
# give the same bytes:
# - the product code comes from the version and the package code from the
#   version and the program's bytes (name-based UUIDs), and the upgrade
#   code never changes, so that a newer version upgrades in place;
# - wixl 0.101 writes the time of the build into the summary information
#   and reads no SOURCE_DATE_EPOCH: it runs under faketime at that date
#   (in UTC), and the packed files carry that date too;
# - wixl 0.101 drops every text outside code page 1252, so the database
#   gets code page 936 (Simplified Chinese) and msibuild sets the Chinese
#   names (product, Start menu entry, data folder) afterwards.
# Usage: cmake -DPROGRAM=<exe> -DSOURCE_DIR=<dir> -DVERSION=<x.y.z>
#   -DOUTPUT=<msi> -DSTRIP=<mingw strip> [-DEPOCH=<seconds>] -P windows-installer.cmake
# (EPOCH defaults to the sources' SOURCE_DATE_EPOCH, cmake/SourceDate.cmake).
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED EPOCH)
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/SourceDate.cmake)
  cosmetic_source_date_epoch("${SOURCE_DIR}" EPOCH)
endif()
foreach(variable PROGRAM SOURCE_DIR VERSION OUTPUT EPOCH STRIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows-installer.cmake: ${variable} is not set")
  endif()
endforeach()
foreach(tool wixl msibuild touch)
  string(TOUPPER ${tool} name)
  find_program(${name} ${tool})
  if(NOT ${name})
    message(FATAL_ERROR "windows-installer.cmake: no ${tool} (Debian packages wixl, msitools)")
  endif()
endforeach()
# libfaketime itself, not its faketime wrapper: the wrapper's named
# semaphore clashes with one a killed process of the same id left behind.
find_file(FAKETIME_LIBRARY libfaketime.so.1
          PATHS /usr/lib/x86_64-linux-gnu/faketime /usr/lib/faketime
                /usr/local/lib/faketime NO_DEFAULT_PATH)
if(NOT FAKETIME_LIBRARY)
  message(FATAL_ERROR "windows-installer.cmake: no libfaketime (Debian package faketime)")
endif()
set(upgradeCode 8903B202-FE64-483D-98CA-5F4FA221D281)
set(namespace 5A3C6D4E-2B1F-4E8A-9C7D-0F1E2D3C4B5A)

set(stage "${OUTPUT}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
file(COPY_FILE "${PROGRAM}" "${stage}/cosmetic-manager.exe")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH}
                        "${STRIP}" "${stage}/cosmetic-manager.exe"
                COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${SOURCE_DIR}/README.md" "${stage}/README.md")
file(COPY_FILE "${SOURCE_DIR}/LICENSE" "${stage}/LICENSE.txt")
file(GLOB staged "${stage}/*")
execute_process(COMMAND "${TOUCH}" -d "@${EPOCH}" ${staged}
                COMMAND_ERROR_IS_FATAL ANY)

file(SHA256 "${stage}/cosmetic-manager.exe" programSum)
string(UUID PRODUCT_CODE NAMESPACE ${namespace}
       NAME "cosmetic-manager product ${VERSION}" TYPE SHA1 UPPER)
string(UUID packageCode NAMESPACE ${namespace}
       NAME "cosmetic-manager package ${VERSION} ${programSum}" TYPE SHA1 UPPER)
set(UPGRADE_CODE ${upgradeCode})
configure_file("${CMAKE_CURRENT_LIST_DIR}/cosmetic-manager.wxs.in"
               "${stage}/cosmetic-manager.wxs" @ONLY)

execute_process(COMMAND date -u -d "@${EPOCH}" "+%Y-%m-%d %H:%M:%S"
                OUTPUT_VARIABLE dated OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                        "LD_PRELOAD=${FAKETIME_LIBRARY}" "FAKETIME=${dated}"
                        "${WIXL}" -a x64 -o "${OUTPUT}" cosmetic-manager.wxs
                WORKING_DIRECTORY "${stage}"
                COMMAND_ERROR_IS_FATAL ANY)

file(WRITE "${stage}/_ForceCodepage.idt" "\n\n936\t_ForceCodepage\n")
set(productName "化妆品管理系统 cosmetic-manager")
execute_process(COMMAND "${MSIBUILD}" "${OUTPUT}" -s "cosmetic-manager ${VERSION}"
                        "cosmetic-manager developers" "x64;2052" "{${packageCode}}"
                COMMAND_ERROR_IS_FATAL ANY)
foreach(step
    "-i;${stage}/_ForceCodepage.idt"
    "-q;UPDATE `Property` SET `Value`='${productName}' WHERE `Property`='ProductName'"
    "-q;UPDATE `Shortcut` SET `Name`='化妆品管理系统' WHERE `Shortcut`='Entry'"
    "-q;UPDATE `Directory` SET `DefaultDir`='化妆品库存' WHERE `Directory`='DATAFOLDER'")
  execute_process(COMMAND "${MSIBUILD}" "${OUTPUT}" ${step}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE_RECURSE "${stage}")
message(STATUS "installer: ${OUTPUT}")
