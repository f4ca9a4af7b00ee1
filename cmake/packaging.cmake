# Installation, packages and the source release.
#
#   cmake --install build/release               the program, its manual page
#                                               and its documents (on
#                                               Windows, the manual as HTML)
#   cmake --workflow --preset package           .deb: build/package/
#   cmake --workflow --preset windows-package   .zip: build/windows/
#   cmake --workflow --preset source-release    .tar.gz: build/release/
#
# Each comes with its SHA-256 sum beside it, in <file>.sha256, which
# sha256sum -c checks. The same commit gives the same bytes in any folder,
# at any time, in any time zone, for any user and umask: the date of every
# file is the commit's (see source_date_epoch.cmake), or SOURCE_DATE_EPOCH
# if the caller set it.

include(GNUInstallDirs)

# The changelogs' newest entries and the manual page's title line name the
# version that the program and the packages get from project(). Above the
# newest version, CHANGELOG.md may have an "## Unreleased" entry.
file(STRINGS CHANGELOG.md newest REGEX "^## [0-9]" LIMIT_COUNT 1)
file(STRINGS packaging/changelog.in newest_debian LIMIT_COUNT 1)
file(STRINGS doc/finance_tracker.1 title REGEX "^\\.TH ")
if(NOT newest MATCHES "^## ${PROJECT_VERSION} - "
   OR NOT newest_debian MATCHES "^finance-tracker \\(${PROJECT_VERSION}\\) "
   OR NOT title MATCHES " \"finance_tracker ${PROJECT_VERSION}\" ")
  message(FATAL_ERROR "CHANGELOG.md, packaging/changelog.in and "
    "doc/finance_tracker.1 must name version ${PROJECT_VERSION}, from "
    "project(); they have:\n${newest}\n${newest_debian}\n${title}")
endif()

# A Debian package name cannot hold an underscore; the program keeps its own.
set(package_name finance-tracker)

# The project has no mail address of its own yet: set this to one that
# reaches the people who look after the package.
set(FINANCE_TRACKER_MAINTAINER
  "finance_tracker authors <finance-tracker@example.org>"
  CACHE STRING "Maintainer of the Debian package, named in its changelog")

option(FINANCE_TRACKER_DEBIAN_LAYOUT
  "Install the files as the Debian package holds them" OFF)

# Folders made by the install get the same mode whatever the umask, as the
# packages hold them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The PE header of a Windows program holds a time stamp, which the linker
# would set to the time of the link: none here. The strip of the packaged
# program writes the date that CPack is given (cpack_project_config.cmake).
if(MINGW)
  target_link_options(finance_tracker PRIVATE LINKER:--no-insert-timestamp)
endif()

# The .zip for Windows: one folder, the program beside its documents.
if(WIN32)
  install(TARGETS finance_tracker RUNTIME DESTINATION .)
else()
  install(TARGETS finance_tracker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
  # Windows opens no manual page: the .zip holds the manual as HTML, made
  # from the page by mandoc (see manual_html.cmake).
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message(FATAL_ERROR "The Windows build's manual needs mandoc (Debian: mandoc)")
  endif()
  set(manual_html "${CMAKE_CURRENT_BINARY_DIR}/finance_tracker.html")
  set(manual_page "${PROJECT_SOURCE_DIR}/doc/finance_tracker.1")
  add_custom_command(OUTPUT "${manual_html}"
    COMMAND "${CMAKE_COMMAND}" "-DMANDOC=${MANDOC}" "-DPAGE=${manual_page}"
      "-DOUTPUT=${manual_html}"
      -P "${PROJECT_SOURCE_DIR}/cmake/manual_html.cmake"
    DEPENDS "${manual_page}" "${PROJECT_SOURCE_DIR}/cmake/manual_html.cmake"
    VERBATIM)
  add_custom_target(manual_html ALL DEPENDS "${manual_html}")
  install(FILES README.md LICENSE CHANGELOG.md "${manual_html}" DESTINATION .)
elseif(NOT FINANCE_TRACKER_DEBIAN_LAYOUT)
  # From source, what make install usually gives: the manual page as it is,
  # and the README that --help points to, with the license and changelog.
  install(FILES doc/finance_tracker.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # Debian's layout, which only the package preset asks for: in
  # /usr/share/doc/<package>/ the license in the machine-readable copyright
  # file and the changelog in Debian's format (a package whose version has
  # no Debian revision keeps only that one); the manual page, the changelog
  # and a document this large compressed with gzip -9n (no name or time
  # stamp inside, so the same tree makes the same file).
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name})
  set(debian_dir "${CMAKE_CURRENT_BINARY_DIR}/debian")
  configure_file(packaging/changelog.in changelog @ONLY)
  find_program(GZIP gzip REQUIRED)
  set(gzipped "")
  function(install_gzipped source name destination)
    set(file "${debian_dir}/${name}")
    add_custom_command(OUTPUT "${file}.gz"
      COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${file}"
      COMMAND "${GZIP}" -9nf "${file}"
      DEPENDS "${source}"
      VERBATIM)
    install(FILES "${file}.gz" DESTINATION "${destination}")
    set(gzipped ${gzipped} "${file}.gz" PARENT_SCOPE)
  endfunction()
  install_gzipped("${PROJECT_SOURCE_DIR}/doc/finance_tracker.1"
    finance_tracker.1 ${CMAKE_INSTALL_MANDIR}/man1)
  install_gzipped("${CMAKE_CURRENT_BINARY_DIR}/changelog" changelog ${doc_dir})
  install_gzipped("${PROJECT_SOURCE_DIR}/README.md" README.md ${doc_dir})
  add_custom_target(debian_files ALL DEPENDS ${gzipped})
  install(FILES packaging/copyright DESTINATION "${doc_dir}")

  # Stripped as Debian strips: CPack takes the symbols (CPACK_STRIP_FILES),
  # and the compiler's notes in .comment go here.
  add_custom_command(TARGET finance_tracker POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment
      "$<TARGET_FILE:finance_tracker>"
    VERBATIM)
endif()

set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "the finance_tracker authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "console menu to list and total money transactions for one session")
set(CPACK_PACKAGE_DESCRIPTION [[
finance_tracker keeps a list of money transactions in memory for one run.
Through a numbered menu you add transactions (description, amount, date,
type), list them, ask for their total, and exit. Nothing is saved: the list
is gone when the program ends.

It reads standard input and writes standard output, so it works at a
terminal and with a whole session redirected from a file.]])
set(CPACK_STRIP_FILES ON)
# What cpack (or the package target) makes: the binary package of the
# system. The sources are released by the source_release target below.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The date of the files, and UTC, in CPack's own environment; then the
# .zip's entries in name order, with no owner, and the .deb's ar members
# with mode 0644 whatever the umask.
set(CPACK_PROJECT_CONFIG_FILE
  "${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake")
set(CPACK_POST_BUILD_SCRIPTS
  "${PROJECT_SOURCE_DIR}/cmake/cpack_sorted_zip.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/cpack_deb_modes.cmake")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FINANCE_TRACKER_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends as dpkg-shlibdeps finds them from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# The source release, finance-tracker-<version>.tar.gz: the files of the
# commit checked out, under finance-tracker-<version>/, made from a git
# checkout (see source_release.cmake).
add_custom_target(source_release
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DOUTPUT_DIR=${PROJECT_BINARY_DIR}"
    "-DNAME=${package_name}-${PROJECT_VERSION}"
    -P "${PROJECT_SOURCE_DIR}/cmake/source_release.cmake"
  VERBATIM)
