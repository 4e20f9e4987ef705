# Which program the POSIX tests run, and how they set its clock (included
# from tests/CMakeLists.txt).
#
# The tests freeze the clock with libfaketime preloaded into the program,
# the target's own copy of the library, where it reaches the program. It
# does not reach a static program, a program run under an emulator (the
# emulator is what starts), nor 64-bit time on 32-bit glibc (Debian 12's
# libfaketime has none of the *64 calls). There the tests run
# cosmetic-manager-fixed-clock, whose clock they set through
# COSMETIC_TEST_NOW, and the shipped program is checked against it by a
# whole session (tests/scripts/cross-session.sh).
set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(fakeTimeLibrary "")
if(NOT COSMETIC_STATIC AND NOT emulator
   AND NOT (CMAKE_SIZEOF_VOID_P EQUAL 4 AND COSMETIC_HAVE_TIME_BITS))
  find_library(COSMETIC_FAKETIME_LIBRARY NAMES libfaketime.so.1
               PATH_SUFFIXES faketime
               DOC "libfaketime for the target, to freeze the program's clock")
  if(COSMETIC_FAKETIME_LIBRARY)
    set(fakeTimeLibrary "${COSMETIC_FAKETIME_LIBRARY}")
  endif()
endif()
if(fakeTimeLibrary)
  set(programTarget cosmetic-manager)
  message(STATUS "Tests: the program's clock frozen by ${fakeTimeLibrary}")
else()
  set(programTarget cosmetic-manager-fixed-clock)
  message(STATUS "Tests: the program's clock set through COSMETIC_TEST_NOW")
endif()

# Under an emulator the program is started through it; a one-line script
# does that, so that wrappers (strace, setpriv, a shell) start it as any
# program.
set(program "$<TARGET_FILE:${programTarget}>")
set(emulatorWords "")
if(emulator)
  list(JOIN emulator " " emulatorWords)
  set(program "${CMAKE_CURRENT_BINARY_DIR}/emulated-program")
  file(GENERATE OUTPUT ${program}
    CONTENT "#!/bin/sh\nexec ${emulatorWords} $<TARGET_FILE:${programTarget}> \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
set(isStatic 0)
if(COSMETIC_STATIC)
  set(isStatic 1)
endif()
set(isEmulated 0)
if(emulator)
  set(isEmulated 1)
endif()
target_compile_definitions(test_support PRIVATE
  COSMETIC_PROGRAM="${program}"
  COSMETIC_PROGRAM_BINARY="$<TARGET_FILE:${programTarget}>"
  COSMETIC_PROGRAM_EMULATOR="${emulatorWords}"
  COSMETIC_FAKETIME_LIBRARY="${fakeTimeLibrary}"
  COSMETIC_PROGRAM_STATIC=${isStatic}
  COSMETIC_PROGRAM_EMULATED=${isEmulated})
add_dependencies(test_support ${programTarget})
