# The browser build's libraries: static WebAssembly builds of SDL2, SDL2_image,
# SDL2_ttf with FreeType, SDL2_mixer and pugixml in one prefix (made by
# scripts/web-build.sh), offered under the imported targets' names the desktop
# build gets from pkg-config, so the folders' CMake files stay the same.
set(STARPICK_WEB_PREFIX "" CACHE PATH "Prefix of the libraries built for WebAssembly")
if(NOT STARPICK_WEB_PREFIX OR NOT EXISTS "${STARPICK_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "STARPICK_WEB_PREFIX must name the prefix scripts/web-build.sh fills")
endif()
set(STARPICK_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(STARPICK_BUILD_BENCH OFF CACHE BOOL "" FORCE)

function(starpick_web_library name)
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(file ${ARGN})
    list(APPEND libs "${STARPICK_WEB_PREFIX}/lib/${file}")
  endforeach()
  target_include_directories(PkgConfig::${name} INTERFACE
    "${STARPICK_WEB_PREFIX}/include" "${STARPICK_WEB_PREFIX}/include/SDL2")
  target_link_libraries(PkgConfig::${name} INTERFACE ${libs})
endfunction()

# The order is the link order: each library before the ones it uses.
starpick_web_library(SDL2 libSDL2.a)
starpick_web_library(SDL2_IMAGE libSDL2_image.a libSDL2.a)
starpick_web_library(SDL2_TTF libSDL2_ttf.a libfreetype.a libSDL2.a)
starpick_web_library(SDL2_MIXER libSDL2_mixer.a libSDL2.a)
starpick_web_library(PUGIXML libpugixml.a)
# SHA-256 has its own implementation in the browser build (no libcrypto).
add_library(PkgConfig::LIBCRYPTO INTERFACE IMPORTED GLOBAL)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# Reading floating-point numbers, which the browser build's C++ library lacks.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/web/charconv_double.h")
