# The tests against finance_tracker.exe, cross-built here with MinGW-w64 and
# run under Wine. The test binary stays a program of this machine: it starts
# the .exe through Wine's loader.

include(ExternalProject)
# A sub-build for Windows, with this build's type and warnings; the Windows
# tools of the tests at Wine's console are built the same way (see
# CMakeLists.txt).
set(windows_cache_args
  "-DCMAKE_TOOLCHAIN_FILE:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
  "-DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}"
  "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}"
  "-DCMAKE_COMPILE_WARNING_AS_ERROR:BOOL=${CMAKE_COMPILE_WARNING_AS_ERROR}")
set(windows_build "${CMAKE_BINARY_DIR}/windows")
ExternalProject_Add(finance_tracker_windows
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${windows_build}"
  CMAKE_CACHE_ARGS ${windows_cache_args} "-DBUILD_TESTING:BOOL=OFF"
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${windows_build}/finance_tracker.exe")
add_dependencies(finance_tracker_tests finance_tracker_windows)

# Debian keeps the 64-bit loader out of PATH.
find_program(WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
get_filename_component(wine_directory "${WINE64}" DIRECTORY)
find_program(WINESERVER NAMES wineserver64 wineserver
  HINTS "${wine_directory}" REQUIRED)

# A Wine configuration of its own, made on the first run; Wine's own
# diagnostics off, so that standard error holds only the program's.
set(wine_prefix "${CMAKE_BINARY_DIR}/wine")
# --crlf: in text mode, the program's lines end with CR LF.
set(program_arguments --crlf
  env "WINEPREFIX=${wine_prefix}" WINEDEBUG=-all
  "${WINE64}" "${windows_build}/finance_tracker.exe")

# A Windows console program given a pseudo-terminal meets Wine's console,
# which echoes what is typed and repaints the screen with escape sequences:
# the Linux terminal case tests Wine, not the program, so it is left out.
# The program at Wine's console has tests of its own (see CMakeLists.txt).
# Input that cannot be read, output that fills a size-limited file and
# memory that runs out are set up with POSIX descriptors and limits, which a
# Windows program under Wine does not meet as it would on Windows; those
# cases run on Linux only. So do the cases that type CR LF themselves: with
# --crlf each "\n" already goes out as CR LF, so the LF form of every case is
# the CR LF form there, and theirs would become CR CR LF.
set(test_filter "-Channels/PromptBeforeWait.*/terminal:Inputs/UnreadableInput.*:UnreadableInputAndOutput.*:OutOfMemory.*:Sessions/Transcripts.SameScreenWithCrLfLineEnds/*:CrLfAcrossReads.*")

# One Wine server for the whole run, started before the first case and
# stopped after the last (see wine_server.cmake).
set(wine_server
  "${CMAKE_COMMAND}" "-DWINE64=${WINE64}" "-DWINESERVER=${WINESERVER}"
  "-DWINEPREFIX=${wine_prefix}")
add_test(NAME wine_server_start COMMAND ${wine_server} -DACTION=start
  -P "${CMAKE_CURRENT_SOURCE_DIR}/wine_server.cmake")
add_test(NAME wine_server_stop COMMAND ${wine_server} -DACTION=stop
  -P "${CMAKE_CURRENT_SOURCE_DIR}/wine_server.cmake")
set_tests_properties(wine_server_start PROPERTIES
  FIXTURES_SETUP wine_server TIMEOUT 300)
set_tests_properties(wine_server_stop PROPERTIES
  FIXTURES_CLEANUP wine_server TIMEOUT 60)
set(test_properties FIXTURES_REQUIRED wine_server)
