# The app as a page (the browser build): starpick.js, starpick.wasm and
# starpick.data (the app package and the font, loaded with the page), beside
# the page's own index.html. scripts/web-build.sh makes the dist folder.
add_executable(starpick web_main.cpp web_device.cpp device_core.cpp web_driver.cpp page_commands.cpp)
target_link_libraries(starpick PRIVATE starpick_automation starpick_web starpick_app_modules)
set_target_properties(starpick PROPERTIES SUFFIX ".js")

set(page_script ${CMAKE_SOURCE_DIR}/platform/web/starpick-page.js)
set(package_files modules library pic art fonts rock.mp3 winning.mp3)
set(package_args)
foreach(item ${package_files})
  list(APPEND package_args "SHELL:--preload-file ${STARPICK_ASSET_DIR}/${item}@/assets/${item}")
endforeach()
target_link_options(starpick PRIVATE
  # The page's script side runs first and sets up Module.
  "SHELL:--pre-js ${page_script}"
  ${package_args}
  "SHELL:--preload-file ${STARPICK_FONT_FILE}@/fonts/wqy-microhei.ttc"
  -lidbfs.js
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sFORCE_FILESYSTEM=1
  # No eval or new Function: the page's content security policy allows neither.
  -sDYNAMIC_EXECUTION=0
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  # SDL's audio resumes the page's sound on the first touch and calls back
  # through dynCall; both come from emscripten's library.
  # (Their names start with "$", which the build tools would read, so they
  # come from a file.)
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/platform/web/library-functions.json"
  -sMIN_WEBGL_VERSION=1
  -sENVIRONMENT=web)
set_property(TARGET starpick APPEND PROPERTY LINK_DEPENDS ${page_script})
