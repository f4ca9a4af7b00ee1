# Run at build time for the Windows build (see packaging.cmake): the manual
# page as HTML, which Windows opens in a browser, as mandoc writes it. The
# page names no path or time of the build, so the same page gives the same
# file. Given MANDOC, PAGE and OUTPUT.

execute_process(COMMAND "${MANDOC}" -T html -W warning "${PAGE}"
  OUTPUT_FILE "${OUTPUT}.new"
  ERROR_VARIABLE messages
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "mandoc on ${PAGE} (status ${status}):\n${messages}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
