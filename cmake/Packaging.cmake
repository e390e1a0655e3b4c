# The Debian package: the binary, the desktop entry (which registers the korvanex scheme through
# the desktop database's trigger), hicolor icons, AppStream metainfo, the manual page and the
# documents Debian asks for. Nothing goes into a home folder and no maintainer script touches one,
# so removing the package keeps settings and tokens.
include(GNUInstallDirs)

set(MELVORA_CONTACT "Ostrana <desktop@melvora.invalid>")
set(MELVORA_DOCS_DIR ${CMAKE_BINARY_DIR}/packaging)
set(MELVORA_DEBIAN_DOCS ${CMAKE_SOURCE_DIR}/packaging/debian_docs.py)
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The copyright file: our paragraphs, then every npm package the UI bundle carries, as the UI
# build recorded them, with versions and licences from the lock file. An unknown licence fails
# the build.
set(MELVORA_JSON_VERSION ${nlohmann_json_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${MELVORA_DOCS_DIR}/copyright-head @ONLY)
file(GLOB MELVORA_LICENSE_TEXTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/licenses/*)
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  set(_ui_manifest ${CMAKE_BINARY_DIR}/ui-bundle-manifest.json)  # written by the UI build (src/)
  set(_ui_args --manifest ${_ui_manifest} --ui ${CMAKE_SOURCE_DIR}/ui)
  set(_ui_deps ${_ui_manifest} ${CMAKE_SOURCE_DIR}/ui/package-lock.json)
endif()
add_custom_command(
  OUTPUT ${MELVORA_DOCS_DIR}/copyright
  COMMAND ${Python3_EXECUTABLE} ${MELVORA_DEBIAN_DOCS} copyright --head ${MELVORA_DOCS_DIR}/copyright-head
          ${_ui_args} --licenses ${CMAKE_SOURCE_DIR}/packaging/licenses --also-license Expat
          --output ${MELVORA_DOCS_DIR}/copyright
  DEPENDS ${MELVORA_DEBIAN_DOCS} ${MELVORA_DOCS_DIR}/copyright-head ${MELVORA_LICENSE_TEXTS} ${_ui_deps}
  COMMENT "Writing the copyright file from the UI bundle and its lock file"
  VERBATIM)

# changelog.gz of the native package, from the releases in the metainfo.
set(_metainfo ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.metainfo.xml)
add_custom_command(
  OUTPUT ${MELVORA_DOCS_DIR}/changelog.gz
  COMMAND ${Python3_EXECUTABLE} ${MELVORA_DEBIAN_DOCS} changelog --metainfo ${_metainfo} --package melvora
          --version ${MELVORA_VERSION} --maintainer ${MELVORA_CONTACT} --output ${MELVORA_DOCS_DIR}/changelog.gz
  DEPENDS ${MELVORA_DEBIAN_DOCS} ${_metainfo}
  COMMENT "Writing the changelog from the metainfo's releases"
  VERBATIM)

# The manual page, English and Turkish.
set(MELVORA_MAN_PAGES ${CMAKE_SOURCE_DIR}/packaging/melvora.1 ${CMAKE_SOURCE_DIR}/packaging/melvora.tr.1)
set(_man_outputs)
foreach(page IN LISTS MELVORA_MAN_PAGES)
  get_filename_component(_name ${page} NAME)
  add_custom_command(
    OUTPUT ${MELVORA_DOCS_DIR}/${_name}.gz
    COMMAND ${Python3_EXECUTABLE} ${MELVORA_DEBIAN_DOCS} gzip --input ${page} --output ${MELVORA_DOCS_DIR}/${_name}.gz
    DEPENDS ${MELVORA_DEBIAN_DOCS} ${page}
    VERBATIM)
  list(APPEND _man_outputs ${MELVORA_DOCS_DIR}/${_name}.gz)
endforeach()

add_custom_target(melvora-package-docs ALL
  DEPENDS ${MELVORA_DOCS_DIR}/copyright ${MELVORA_DOCS_DIR}/changelog.gz ${_man_outputs})
# The bundle record comes with the UI, which the executable embeds.
add_dependencies(melvora-package-docs melvora)

install(TARGETS melvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The updater's installer helper, at the path capabilities/updater.json gives pkexec, and its action.
install(TARGETS melvora-install-update RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.update.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${MELVORA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${MELVORA_DOCS_DIR}/copyright ${MELVORA_DOCS_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${MELVORA_DOCS_DIR}/melvora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MELVORA_DOCS_DIR}/melvora.tr.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/tr/man1 RENAME melvora.1.gz)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "melvora")
set(CPACK_PACKAGE_VERSION "${MELVORA_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ostrana")
set(CPACK_PACKAGE_CONTACT "${MELVORA_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Melvora agency platform")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The long description goes on from the synopsis; CPack puts the synopsis on the first line.
# The extended description, after the synopsis; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Melvora shows the agency's workspace in its own window and keeps the desktop
in step with it: a tray icon with unread notifications and the running work
timer, desktop notifications, and korvanex:// links that open in the app.

It copies the media of a shoot from a camera's memory card into folders per
assignment, checks every copy against the card before anything is removed,
and ejects the card safely afterwards. Sign-in tokens are kept in the
desktop's Secret Service.")
# Dependencies come from the libraries the binary really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Updates go through pkexec; the scheme and icons through the desktop's own triggers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, desktop-file-utils, hicolor-icon-theme, gnome-keyring | kwalletmanager, udisks2")
set(CPACK_STRIP_FILES ON)
include(CPack)

if(MELVORA_BUILD_TESTS)
  add_test(NAME packaging_docs COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/packaging/debian_docs_test.py)
  add_test(NAME command_line_answers
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/packaging/command_line_answers_test.py
                   $<TARGET_FILE:melvora> "${MELVORA_PRODUCT_NAME} ${MELVORA_VERSION}" ${MELVORA_MAN_PAGES})
  # The install rules against the package's file list; scripts/package.sh checks the package itself.
  add_test(NAME package_files
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/check_package.py --build-dir ${CMAKE_BINARY_DIR})
endif()
