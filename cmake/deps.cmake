# Every outside dependency, found once for the whole tree. Modules link the
# targets named here and look nothing up themselves.
#
#   nlohmann_json::nlohmann_json  CURL::libcurl  OpenSSL::SSL OpenSSL::Crypto
#   Threads::Threads  GTest::gtest GTest::gtest_main (tests)
#   benchmark::benchmark (benchmarks)
#   PkgConfig::<NAME> for each pkg-config module in the table below
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

# NAME  pkg-config module
set(_zelto_pkg_modules
  GTK         gtk+-3.0
  WEBKIT      webkit2gtk-4.1
  JSC         javascriptcoregtk-4.1
  GDK_PIXBUF  gdk-pixbuf-2.0
  GLIB        glib-2.0
  GOBJECT     gobject-2.0
  GIO         gio-2.0
  SECRET      libsecret-1
  IDN2        libidn2
  ICU_UC      icu-uc
  BROTLIDEC   libbrotlidec
  BROTLIENC   libbrotlienc
  X11         x11)
while(_zelto_pkg_modules)
  list(POP_FRONT _zelto_pkg_modules _name _module)
  pkg_check_modules(${_name} REQUIRED IMPORTED_TARGET GLOBAL ${_module})
endwhile()

if(ZELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZELTO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
