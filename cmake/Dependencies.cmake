# The system libraries, each asked of pkg-config once and named Melvora::<name>; modules link these
# names, never pkg-config's own variables.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# melvora_dependency(name module...): the imported target Melvora::<name> over the pkg-config
# modules; their versions land in MELVORA_DEP_<name>_<module>_VERSION.
macro(melvora_dependency name)
  pkg_check_modules(MELVORA_DEP_${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(Melvora::${name} ALIAS PkgConfig::MELVORA_DEP_${name})
endmacro()

melvora_dependency(glib glib-2.0>=2.66)
melvora_dependency(gio gio-2.0)
melvora_dependency(gdk_pixbuf gdk-pixbuf-2.0)
melvora_dependency(gtk3 gtk+-3.0)
melvora_dependency(appindicator ayatana-appindicator3-0.1)
melvora_dependency(dbusmenu dbusmenu-glib-0.4)
melvora_dependency(libcurl libcurl)
melvora_dependency(libsecret libsecret-1)
melvora_dependency(libsodium libsodium)
melvora_dependency(xxhash libxxhash)
melvora_dependency(x11 x11)
melvora_dependency(xss xscrnsaver)
if(MELVORA_BUILD_APP)
  melvora_dependency(webkit webkit2gtk-4.1)
  melvora_dependency(libsoup libsoup-3.0)
endif()
