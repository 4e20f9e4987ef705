# Makes the two files that Debian wants in a package's documentation
# directory, from the files kept at the root of the source tree:
#   OUTPUT_DIR/changelog  from CHANGELOG.md, in Debian's changelog format;
#   OUTPUT_DIR/copyright  from LICENSE, in Debian's machine-readable
#                         copyright format (Debian calls the MIT licence
#                         "Expat").
# Usage: cmake -DSOURCE_DIR=<dir> -DOUTPUT_DIR=<dir> -DPACKAGE=<name>
#              -DMAINTAINER=<"name <address>"> -P debian-docs.cmake
# Any line of CHANGELOG.md that does not have the form its preamble
# describes stops the build, so the two changelogs always say the same.
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR OUTPUT_DIR PACKAGE MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian-docs.cmake: ${variable} is not set")
  endif()
endforeach()

# "Tue, 22 Dec 2026 00:00:00 +0000" for 2026-12-22: Debian's changelog
# wants RFC 5322 dates with the right day of the week.
function(changelog_date year month day result)
  math(EXPR month "${month}")
  math(EXPR day "${day}")
  set(monthNames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(monthOffsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(dayNames Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR index "${month} - 1")
  list(GET monthNames ${index} monthName)
  list(GET monthOffsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday
    "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET dayNames ${weekday} dayName)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${result} "${dayName}, ${day} ${monthName} ${year} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()

# The changelog. Lines are taken one by one with string(FIND), not as a
# CMake list, so that semicolons and brackets in the text stay as they are.
set(source "${SOURCE_DIR}/CHANGELOG.md")
file(READ "${source}" text)
set(changelog "")
set(version "")
set(items 0)
set(lineNumber 0)
macro(fail message)
  message(FATAL_ERROR "${source}:${lineNumber}: ${message}")
endmacro()
macro(finish_version)
  if(items EQUAL 0)
    fail("version ${version} lists no changes")
  endif()
  string(APPEND changelog "\n -- ${MAINTAINER}  ${date}\n")
endmacro()
while(NOT text STREQUAL "")
  math(EXPR lineNumber "${lineNumber} + 1")
  string(FIND "${text}" "\n" end)
  if(end EQUAL -1)
    fail("the last line has no newline")
  endif()
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 text)

  if(line MATCHES "^## ")
    if(NOT line MATCHES "^## ([0-9]+(\\.[0-9]+)*) \\(([0-9][0-9][0-9][0-9])-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])\\)$")
      fail("a version heading is \"## VERSION (YYYY-MM-DD)\"")
    endif()
    set(newVersion ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(month ${CMAKE_MATCH_4})
    set(day ${CMAKE_MATCH_5})
    if(NOT version STREQUAL "")
      if(NOT newVersion VERSION_LESS version)
        fail("version ${newVersion} is not older than ${version} above it")
      endif()
      finish_version()
      string(APPEND changelog "\n")
    endif()
    set(version ${newVersion})
    set(items 0)
    changelog_date(${year} ${month} ${day} date)
    string(APPEND changelog "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    continue()
  endif()
  if(version STREQUAL "")
    continue() # the preamble
  endif()
  string(LENGTH "${line}" length)
  if(length GREATER 76)
    fail("longer than 76 characters")
  endif()
  if(line MATCHES "[^ -~]")
    fail("not plain ASCII text")
  endif()
  if(line STREQUAL "")
    continue()
  elseif(line MATCHES "^- ([^ ].*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    math(EXPR items "${items} + 1")
  elseif(line MATCHES "^  ([^ ].*)$" AND items GREATER 0)
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  else()
    fail("neither a \"- \" item nor its continuation indented by two blanks")
  endif()
endwhile()
if(version STREQUAL "")
  fail("no \"## VERSION (YYYY-MM-DD)\" heading")
endif()
finish_version()
file(WRITE "${OUTPUT_DIR}/changelog" "${changelog}")

# The copyright file: the holder and the licence text from LICENSE.
file(READ "${SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n$")
  message(FATAL_ERROR "${SOURCE_DIR}/LICENSE: expected \"MIT License\", a blank line, \"Copyright (c) ...\", a blank line and the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${OUTPUT_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}
Upstream-Contact: ${MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
