# The time that the packages and the source release write as the date of
# every file: SOURCE_DATE_EPOCH when the caller set it; else, in a git
# checkout, the time of the newest commit; else, as in an unpacked source
# release, midnight UTC of the newest date in CHANGELOG.md
# ("## X.Y.Z - YYYY-MM-DD"). Seconds since 1970-01-01 00:00 UTC.
#
#   include(source_date_epoch.cmake)
#   source_date_epoch(epoch "${source_dir}")

# Whether source_dir is the top of a git checkout: the unpacked source
# release may lie inside another project's checkout, whose commits say
# nothing about it.
function(git_checkout_top result source_dir)
  set(${result} "" PARENT_SCOPE)
  find_program(GIT git)
  if(NOT GIT)
    return()
  endif()
  execute_process(COMMAND "${GIT}" -C "${source_dir}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${source_dir}" source_dir)
    if(top STREQUAL source_dir)
      set(${result} "${GIT}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(source_date_epoch result source_dir)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is a number of seconds, not "
        "'$ENV{SOURCE_DATE_EPOCH}'")
    endif()
    set(${result} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()

  git_checkout_top(git "${source_dir}")
  if(git)
    execute_process(COMMAND "${git}" -C "${source_dir}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    set(${result} "${epoch}" PARENT_SCOPE)
    return()
  endif()

  # The newest entry comes first.
  set(newest "")
  if(EXISTS "${source_dir}/CHANGELOG.md")
    file(STRINGS "${source_dir}/CHANGELOG.md" newest
      REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
      LIMIT_COUNT 1)
  endif()
  if(NOT newest MATCHES " - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    message(FATAL_ERROR "no git checkout, and no dated entry "
      "'## X.Y.Z - YYYY-MM-DD' in ${source_dir}/CHANGELOG.md to take the "
      "date from: set SOURCE_DATE_EPOCH")
  endif()
  # Days since 1970-01-01 of a date in the Gregorian calendar, counted from
  # 1 March so that the leap day ends a year.
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
  set(${result} "${epoch}" PARENT_SCOPE)
endfunction()
