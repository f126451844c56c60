# Third-party libraries, all from Debian packages through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SPEEX REQUIRED IMPORTED_TARGET speex)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

set(QUENLO6_DEPENDENCIES
  PkgConfig::JSONCPP PkgConfig::ZLIB PkgConfig::SPEEX PkgConfig::RE2
  PkgConfig::CURL PkgConfig::PROTOBUF PkgConfig::ALSA Threads::Threads)
# pkg-config names for the installed quenlo6.pc
set(QUENLO6_PC_REQUIRES_PRIVATE "jsoncpp zlib speex re2 libcurl protobuf alsa")
