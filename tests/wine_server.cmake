# Starts or stops the Wine server that the Windows test run shares:
#   cmake -DWINE64=... -DWINESERVER=... -DWINEPREFIX=... -DACTION=start|stop
#         -P wine_server.cmake
# A Wine server, and the services that the first program under it starts,
# keep that program's standard error open until they end. Started here, with
# their output in a log file, they hold no test's pipes; kept running to the
# end of the run, they leave no test to start new ones.

cmake_minimum_required(VERSION 3.25)

set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko installer, and no desktop menu entries in the home
# directory for the programs of the new configuration.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=d")
set(log "${WINEPREFIX}.log")

# Runs a Wine command with its output in the log. Any exit status but 0 and
# those listed in `accepted` fails, with the log shown.
function(wine accepted)
  execute_process(COMMAND ${ARGN}
    INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT result IN_LIST accepted)
    file(READ "${log}" output)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${result}\n${output}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  if(NOT EXISTS "${WINEPREFIX}")
    # The first run makes the configuration, which takes a while; its server
    # saves it as it ends.
    wine("" "${WINE64}" wineboot --init)
    wine("" "${WINESERVER}" --wait)
  endif()
  # The server stays until it is stopped, or a minute after its last program
  # if the stop never comes. Status 2: one runs already, and it will do.
  wine(2 "${WINESERVER}" --persistent=60)
  # The services start with the first program.
  wine("" "${WINE64}" wineboot)
elseif(ACTION STREQUAL "stop")
  # Status 1: none runs, so none is left behind.
  wine(1 "${WINESERVER}" --kill)
else()
  message(FATAL_ERROR "ACTION is start or stop, not '${ACTION}'")
endif()
