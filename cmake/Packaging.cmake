# The Debian package: the binary, the desktop entry (which registers the korvanex scheme through
# the desktop database's trigger), hicolor icons, AppStream metainfo. Nothing goes into a home
# folder and no maintainer script touches one, so removing the package keeps settings and tokens.
include(GNUInstallDirs)

install(TARGETS melvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The updater's installer helper, at the path capabilities/updater.json gives pkexec, and its action.
install(TARGETS melvora-install-update RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.update.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "melvora")
set(CPACK_PACKAGE_VERSION "${MELVORA_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ostrana")
set(CPACK_PACKAGE_CONTACT "Ostrana <desktop@melvora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Melvora agency platform")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Desktop client of the Melvora agency platform\n Shows the agency's workspace, copies camera cards with verified copies and\n keeps the desktop in step with the workspace (tray, notifications, links).")
# Dependencies come from the libraries the binary really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Updates go through pkexec; the scheme and icons through the desktop's own triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, desktop-file-utils, hicolor-icon-theme, gnome-keyring | kwalletmanager, udisks2")
set(CPACK_STRIP_FILES ON)
include(CPack)
