# The Debian package (a build with SACKKPR_DEBIAN, as scripts/package makes it): the files that
# only the package has, and its control data. Included by the top CMakeLists.txt.

# The changelog's newest entry is the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog sackkpr_changelog_head LIMIT_COUNT 1)
if(NOT sackkpr_changelog_head MATCHES "^sackkpr \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for ${PROJECT_VERSION} at its top: "
                      "${sackkpr_changelog_head}")
endif()

# The machine-readable copyright file carries the text of LICENSE, from its permission on.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
             ${CMAKE_CURRENT_LIST_DIR}/copyright.head)
file(READ ${CMAKE_CURRENT_LIST_DIR}/copyright.head sackkpr_copyright)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE sackkpr_license_lines)
set(sackkpr_in_permission OFF)
foreach(line IN LISTS sackkpr_license_lines)
  if(line MATCHES "^Permission")
    set(sackkpr_in_permission ON)
  endif()
  if(sackkpr_in_permission)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND sackkpr_copyright " ${line}\n")
  endif()
endforeach()
set(sackkpr_deb_dir ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${sackkpr_deb_dir}/copyright "${sackkpr_copyright}")

# Debian ships manual pages and changelogs compressed, reproducibly (no name, no time stamp).
set(sackkpr_gzipped)
foreach(pair "${CMAKE_BINARY_DIR}/sackkpr.1:sackkpr.1.gz"
             "${CMAKE_SOURCE_DIR}/packaging/changelog:changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${sackkpr_deb_dir}/${target}
                     COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${source} ${sackkpr_deb_dir}/${target}
                     DEPENDS ${source} VERBATIM)
  list(APPEND sackkpr_gzipped ${sackkpr_deb_dir}/${target})
endforeach()
add_custom_target(sackkpr_debian_files ALL DEPENDS ${sackkpr_gzipped})

set(pkg ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${sackkpr_deb_dir}/sackkpr.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${sackkpr_deb_dir}/changelog.gz ${sackkpr_deb_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The configuration that postinst puts into /etc/ftn on the first install, and never after.
install(FILES doc/sackkpr.ini.example DESTINATION ${CMAKE_INSTALL_DATADIR}/sackkpr
        RENAME sackkpr.ini)
install(FILES ${pkg}/sackkpr.service ${pkg}/sackkpr.timer DESTINATION /lib/systemd/system)
install(FILES ${pkg}/logrotate DESTINATION /etc/logrotate.d RENAME sackkpr)
install(FILES ${pkg}/bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME sackkpr)

file(WRITE ${sackkpr_deb_dir}/conffiles "/etc/logrotate.d/sackkpr\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${sackkpr_deb_dir}/conffiles ${pkg}/postinst ${pkg}/prerm
    ${pkg}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_CONTACT "the sackkpr developers <maintainers@users.noreply.c-seed-fff4e180.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file boxes and flow files for FidoNet mailers such as binkd")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
sackkpr prepares outgoing files for other FidoNet systems. It makes a file box\n\
for each destination (T-Mail, long or Brake style names, as binkd's filebox and\n\
brakebox options read them) or writes binkd's flow files into its outbound,\n\
copies or lists files for sending, runs batch lists, and registers boxes with\n\
a lifetime so that a daily run removes the expired ones.\n\
.\n\
The package works beside Debian's binkd as its user ftn: boxes under\n\
/var/spool/ftn/boxes, registrations in /var/lib/sackkpr, a log in\n\
/var/log/sackkpr, and a daily clean-up timer that is shipped disabled.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS binkd)
# It ships a logrotate file for its log.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS logrotate)
set(CPACK_STRIP_FILES ON)
# Files outside the prefix (/etc, /lib/systemd): the package is staged through DESTDIR, so that
# nothing is ever installed into the building machine's /etc.
set(CPACK_SET_DESTDIR ON)
