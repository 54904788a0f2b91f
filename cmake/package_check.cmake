# Read by cpack: only a build for the Debian package's layout is packaged.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_SACKKPR_DEBIAN)
  message(FATAL_ERROR "The package needs a build with -DSACKKPR_DEBIAN=ON: use scripts/package")
endif()
