# Build-time settings: the single source of truth for the host and the UI build.
# Defaults are neutral placeholders; real values come from the release pipeline.
option(MELVORA_DEV_BUILD "Development build (product name \"Melvora Dev\")" OFF)
set(MELVORA_PRODUCTION_ORIGIN "https://platform.melvora.invalid" CACHE STRING "Platform origin (scheme and host)")
set(MELVORA_MEDIA_ORIGIN "https://media.melvora.invalid" CACHE STRING "Media origin (scheme and host)")
set(MELVORA_UPDATE_ROUTE "desktop-update" CACHE STRING "Route segment of the update endpoint")
set(MELVORA_UPDATER_PUBKEY "" CACHE STRING "Minisign public key (Base64 of the two-line key file)")
set(MELVORA_CRASH_DSN "" CACHE STRING "Crash-report endpoint (DSN); empty disables reporting")
# A development build talks to this origin instead (a local platform by default); release builds
# always use the production origin.
set(MELVORA_DEV_API_ORIGIN "http://127.0.0.1:8787" CACHE STRING "API origin of development builds")

set(MELVORA_VERSION "1.1.0")
set(MELVORA_IDENTIFIER "com.ostrana.korvanex")
if(MELVORA_DEV_BUILD)
  set(MELVORA_PRODUCT_NAME "Melvora Dev")
  set(MELVORA_DEV_BUILD_BOOL true)
  set(MELVORA_DEV_BUILD_INT 1)
else()
  set(MELVORA_PRODUCT_NAME "Melvora")
  set(MELVORA_DEV_BUILD_BOOL false)
  set(MELVORA_DEV_BUILD_INT 0)
endif()

# The platform's domain: the production origin's host, used for "any sub-domain" rules.
string(REGEX REPLACE "^[a-zA-Z]+://([^/:]+).*$" "\\1" MELVORA_PLATFORM_DOMAIN "${MELVORA_PRODUCTION_ORIGIN}")
set(MELVORA_CRASH_INGEST_DOMAIN "")
if(MELVORA_CRASH_DSN MATCHES "^[a-zA-Z]+://[^@]+@([^/:]+)")
  set(MELVORA_CRASH_HOST "${CMAKE_MATCH_1}")
  # The ingest domain is the host without its first label (o123.ingest.example -> ingest.example).
  string(REGEX REPLACE "^[^.]+\\.(.+\\..+)$" "\\1" MELVORA_CRASH_INGEST_DOMAIN "${MELVORA_CRASH_HOST}")
endif()

# The updater: a malformed public key stops the build here, not the update in the field.
include(${CMAKE_CURRENT_LIST_DIR}/MinisignKey.cmake)
if(MELVORA_UPDATER_PUBKEY STREQUAL "")
  message(WARNING "MELVORA_UPDATER_PUBKEY is empty: this build refuses every update.")
else()
  melvora_check_updater_key("${MELVORA_UPDATER_PUBKEY}" MELVORA_UPDATER_KEY_ID)
  message(STATUS "Updater key id: ${MELVORA_UPDATER_KEY_ID}")
endif()
file(READ ${CMAKE_SOURCE_DIR}/capabilities/updater.json _updater_json)
string(JSON MELVORA_UPDATER_ENDPOINT GET "${_updater_json}" endpoint)
# A development build asks its own API origin (the local stand-in); a release build the platform.
if(MELVORA_DEV_BUILD)
  string(REPLACE "\${PRODUCTION_ORIGIN}" "${MELVORA_DEV_API_ORIGIN}" MELVORA_UPDATER_ENDPOINT "${MELVORA_UPDATER_ENDPOINT}")
else()
  string(REPLACE "\${PRODUCTION_ORIGIN}" "${MELVORA_PRODUCTION_ORIGIN}" MELVORA_UPDATER_ENDPOINT "${MELVORA_UPDATER_ENDPOINT}")
endif()
string(REPLACE "\${UPDATE_ROUTE}" "${MELVORA_UPDATE_ROUTE}" MELVORA_UPDATER_ENDPOINT "${MELVORA_UPDATER_ENDPOINT}")
string(JSON _installer_len LENGTH "${_updater_json}" installer)
set(MELVORA_UPDATER_INSTALLER_INIT "")
math(EXPR _last "${_installer_len} - 1")
foreach(i RANGE ${_last})
  string(JSON _arg GET "${_updater_json}" installer ${i})
  string(APPEND MELVORA_UPDATER_INSTALLER_INIT "\"${_arg}\", ")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/capabilities/updater.json)

set(MELVORA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${MELVORA_GENERATED_DIR}/build_config.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build-config.json.in ${MELVORA_GENERATED_DIR}/build-config.json @ONLY)
