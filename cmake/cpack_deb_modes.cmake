# Run by CPack once it has made a package (CPACK_POST_BUILD_SCRIPTS), before
# it writes the package's sum. CPack gives the three members of the .deb's
# ar archive (debian-binary, control.tar.gz, data.tar.gz) the modes of the
# files it wrote for them, so they follow the umask; here they get 0644, as
# dpkg-deb writes them, in place. An ar member's header is 60 bytes of text,
# its mode the 8 at byte 40, in octal, and its size the 10 at byte 48; a
# member of odd size is followed by one byte of padding.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(READ "${package}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is no ar archive")
  endif()
  file(SIZE "${package}" size)
  set(offset 8)
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR at "${offset} + 40")
      execute_process(COMMAND printf "100644  "
        COMMAND dd "of=${package}" bs=1 seek=${at} conv=notrunc status=none
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
