# Read by cpack: a Debian package must name its configuration in /etc and install under /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_SACKKPR_DEFAULT_CONFIG MATCHES "^/etc/")
    message(FATAL_ERROR "The package needs a build with -DSACKKPR_DEFAULT_CONFIG=/etc/...: "
                        "use scripts/package")
  endif()
  if(NOT CPACK_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The package needs a build with -DCMAKE_INSTALL_PREFIX=/usr: "
                        "use scripts/package")
  endif()
endif()
