# CPack runs this after installing the files to package into the staging
# directory: it drops the compilers' notes (the .comment section, which
# even the C runtime's start files bring) from the programs, as Debian's
# dh_strip does. The debug symbols are split off after this.
cmake_minimum_required(VERSION 3.25)
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
