# Makes the source release: the files of the commit checked out in
# SOURCE_DIR, under the one folder NAME/, in OUTPUT_DIR/NAME.tar.gz, with
# its SHA-256 sum in OUTPUT_DIR/NAME.tar.gz.sha256, in the format that
# sha256sum -c reads.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DNAME=... -P source_release.cmake
#
# The same commit gives the same bytes: the members come in name order,
# owned by root (0), with the modes that git records (0644, or 0755 for a
# program) and the date of source_date_epoch.cmake (SOURCE_DATE_EPOCH if
# set, else the commit's time); gzip -n stores no name or time.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake")

git_checkout_top(git "${SOURCE_DIR}")
if(NOT git)
  message(FATAL_ERROR "The source release is made from a git checkout: "
    "${SOURCE_DIR} is none.")
endif()
# GNU tar, for its control of the order, owners and dates of the members.
find_program(TAR NAMES gtar tar REQUIRED)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${TAR}" --version OUTPUT_VARIABLE tar_version)
if(NOT tar_version MATCHES "GNU tar")
  message(FATAL_ERROR "${TAR} is not GNU tar, which the source release needs")
endif()

execute_process(COMMAND "${git}" -C "${SOURCE_DIR}" status --porcelain
    --untracked-files=no
  OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(NOT changes STREQUAL "")
  message(WARNING "The source release holds the commit, not the changes "
    "to it in ${SOURCE_DIR}:\n${changes}")
endif()
source_date_epoch(epoch "${SOURCE_DIR}")

# git archive gives the commit's files as git records them, whatever the
# user's settings for line ends; tar packs them again, the same way on any
# machine.
set(tree "${OUTPUT_DIR}/source-release")
file(REMOVE_RECURSE "${tree}")
file(MAKE_DIRECTORY "${tree}")
execute_process(
  COMMAND "${git}" -C "${SOURCE_DIR}" -c core.autocrlf=false -c core.eol=lf
    archive --format=tar "--prefix=${NAME}/" HEAD
  COMMAND "${TAR}" -x -C "${tree}"
  COMMAND_ERROR_IS_FATAL ANY)
set(archive "${OUTPUT_DIR}/${NAME}.tar.gz")
execute_process(
  COMMAND "${TAR}" -c -C "${tree}" --format=gnu --sort=name
    --owner=root:0 --group=root:0 "--mtime=@${epoch}" --mode=u=rwX,go=rX
    "${NAME}"
  COMMAND "${GZIP}" -9n
  OUTPUT_FILE "${archive}"
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${tree}")

file(SHA256 "${archive}" sum)
file(WRITE "${archive}.sha256" "${sum}  ${NAME}.tar.gz\n")
message(STATUS "Made ${archive}")
