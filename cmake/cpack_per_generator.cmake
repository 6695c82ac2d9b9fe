# Read by CPack once per package kind. The Debian package installs below
# /usr and carries its lintian overrides; the archive holds the same tree
# relative to its own top folder, to be unpacked into any prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_DORERE_SOURCE_DIR}/packaging/lintian-overrides;usr/share/lintian/overrides")
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_DORERE_ARCHIVE_NAME})
endif()
