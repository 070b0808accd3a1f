# Release builds as a distribution ships them: hardened, without warnings and
# reproducible (no build folder in the programs, no link time stamps).
if(WIN32)
  # High-entropy ASLR, DEP, no time stamp in the PE header, no debugging information.
  add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat
                   -Wl,--no-insert-timestamp -s)
else()
  # Debian's hardening set (dpkg-buildflags with hardening=+all).
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
# The binary folder lies inside the source folder: its map comes last so that it wins.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
