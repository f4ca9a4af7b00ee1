# Read by CPack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
# CPack runs apart from the configure and the build, so the date of the
# files is set here, in its own environment: its archive writers give every
# member that date, and the strip of the Windows program, run from the
# install script, writes it into the PE header. The .zip's entry dates are
# in local time, so the local time is UTC.

include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")
source_date_epoch(epoch "${CMAKE_CURRENT_LIST_DIR}/..")
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} UTC)
