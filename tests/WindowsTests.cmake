# The tests of the Windows build (included from tests/CMakeLists.txt),
# run under Wine in a cross build. Test programs see the POSIX calls that
# the portable tests make through WindowsTestCompat.h.
#
# Linux only, and what covers the same guards on Windows:
# - DataFileTextTest, LoadSafetyTest, SaveSafetyTest, SharedFileTest: FIFOs,
#   device nodes, sockets, symbolic links, other users (setpriv, chown),
#   file-size limits and strace injections; on Windows the data file's
#   replacement, kills, the lock (its lock file's access rules, a reader's
#   lock on the data file, hard links in two folders), a
#   link planted at the lock file, backups, another program's change, a
#   held directory replaced under its path and the attributes are covered
#   by windows_file_tests (program/WindowsFileTest.cpp). The console's
#   UTF-16 rules and the calendar arithmetic are tested in both builds
#   (unit/ConsoleTextTest.cpp, unit/WindowsTimeTest.cpp).
# - ClockTest and Console.NearExpiryListsDatesBeforeTheThresholdOnly
#   (faketime): WindowsFile.NearExpiryFollowsTheRealClock, which puts the
#   dates around today's threshold.
# - DateText.FollowsTheLocalZoneIncludingDaylightSaving (an IANA zone):
#   WindowsCalendar.FollowsTheRuntimesZoneIncludingDaylightSaving.
# - Console.ListingsWriteEachLineAsSoonAsItIsMade (strace): no Windows
#   counterpart; each line is flushed by the same code above the seam.
# - StandardOutputTest (the shell closes or redirects the descriptors):
#   WindowsFile.PipesAndTheDataFileKeepEveryByte covers redirected output.
# - memcheck_tests (valgrind) and the manual page.
set(windowsCompat ${CMAKE_CURRENT_SOURCE_DIR}/support/WindowsTestCompat.h)
function(cosmetic_windows_test name filter)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest_main)
  if(MSVC)
    target_compile_options(${name} PRIVATE /FI${windowsCompat})
  else()
    target_compile_options(${name} PRIVATE -include ${windowsCompat})
  endif()
  gtest_discover_tests(${name} TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

cosmetic_windows_test(unit_tests
  "-DateText.FollowsTheLocalZoneIncludingDaylightSaving"
  unit/CosmeticTest.cpp unit/DateTextTest.cpp unit/CosmeticManagerTest.cpp
  unit/RecordReaderTest.cpp
  unit/TerminalTextTest.cpp
  unit/PathTextTest.cpp)
cosmetic_windows_test(console_tests
  "-Console.NearExpiryListsDatesBeforeTheThresholdOnly:Console.ListingsWriteEachLineAsSoonAsItIsMade"
  program/ConsoleTest.cpp)
cosmetic_windows_test(price_tests "*" program/PriceInputTest.cpp unit/PriceTextTest.cpp)
cosmetic_windows_test(command_line_tests "*" program/CommandLineTest.cpp)
cosmetic_windows_test(windows_console_tests "*" unit/WindowsConsoleTest.cpp
  unit/WindowsErrorTest.cpp
  unit/ConsoleTextTest.cpp unit/WindowsTimeTest.cpp)
cosmetic_windows_test(windows_file_tests "*" program/WindowsFileTest.cpp)
cosmetic_windows_test(load_findings_tests "*" program/LoadFindingsTest.cpp)
