# Run by CPack once it has made a package (CPACK_POST_BUILD_SCRIPTS), before
# it writes the package's sum. CPack's own .zip holds its entries in the
# order in which the file system lists the folder, and the user and group of
# whoever made it; so the .zip is made again here by Info-ZIP's zip, from the
# same staged files: the entries in name order, with no owner or extra time
# fields (-X), dated SOURCE_DATE_EPOCH, which cpack_project_config.cmake
# set, in the local time that it set to UTC.

if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
find_program(ZIP zip)
if(NOT ZIP)
  message(FATAL_ERROR "Making the .zip needs Info-ZIP's zip (Debian: zip)")
endif()

# The entries' names start at the top folder of the .zip, if it has one.
if(CPACK_INCLUDE_TOPLEVEL_DIRECTORY)
  set(base "${CPACK_TOPLEVEL_DIRECTORY}")
else()
  set(base "${CPACK_TEMPORARY_DIRECTORY}")
endif()
# Files only, sorted by name: zip adds no entry for a folder it is not
# given.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${base}"
  "${CPACK_TEMPORARY_DIRECTORY}/*")
execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" ${files}
  WORKING_DIRECTORY "${base}" COMMAND_ERROR_IS_FATAL ANY)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(sorted "${package}.sorted")
  file(REMOVE "${sorted}")
  execute_process(COMMAND "${ZIP}" -q -X -9 "${sorted}" ${files}
    WORKING_DIRECTORY "${base}" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${sorted}" "${package}")
endforeach()
