# The SOURCE_DATE_EPOCH of a source tree, for the configure step and for
# scripts that run later (cpack, the installer's): the environment's when
# it is set, else the time of the last commit, else (no git, as in a
# source tarball) midnight UTC of the newest CHANGELOG.md version's date.
#   cosmetic_source_date_epoch(SOURCE_DIR RESULT_VARIABLE)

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

function(cosmetic_source_date_epoch source result)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(${result} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(COSMETIC_GIT git)
  if(COSMETIC_GIT AND EXISTS "${source}/.git")
    # Whoever owns the clone: safe.directory only for this command.
    execute_process(
      COMMAND "${COSMETIC_GIT}" -c "safe.directory=${source}"
              -C "${source}" log -1 --format=%ct
      OUTPUT_VARIABLE committed OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND committed MATCHES "^[0-9]+$")
      set(${result} ${committed} PARENT_SCOPE)
      return()
    endif()
  endif()
  file(STRINGS "${source}/CHANGELOG.md" headings
       REGEX "^## [0-9.]+ \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
  list(GET headings 0 newest)
  string(REGEX MATCH "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])" ignored
         "${newest}")
  cosmetic_epoch_of_date(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} dated)
  set(${result} ${dated} PARENT_SCOPE)
endfunction()

