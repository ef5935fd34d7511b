# The browser build (scripts/web): Debian's emscripten with the libraries scripts/web-deps builds
# from Debian sources into a prefix on CMAKE_FIND_ROOT_PATH and PKG_CONFIG_LIBDIR. Included before
# the libraries are found: no test, benchmark or tool is built here, they run on the desktop build.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "CUPCAKE_HOST=web builds with emscripten: scripts/web")
endif()
set(CUPCAKE_WEB TRUE)
# The app throws and catches: emscripten's default ignores exceptions.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The HTTP client compiles against libcurl's headers (scripts/web-deps installs them); the browser's
# fetch answers instead, and no libcurl is linked.
find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
add_library(CURL::libcurl INTERFACE IMPORTED)
target_include_directories(CURL::libcurl INTERFACE ${CURL_INCLUDE_DIR})

# After the program's target: it becomes a page's script, its wasm and its data.
function(cupcake_web_program)
  set(web ${CMAKE_SOURCE_DIR}/src/host/web)
  target_link_options(cupcake-shop PRIVATE
    --js-library ${web}/library_web.js -lidbfs.js
    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sMAXIMUM_MEMORY=536870912
    -sTOTAL_STACK=1048576 -sINVOKE_RUN=0 -sEXIT_RUNTIME=0 -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
    "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','IDBFS','UTF8ToString','addRunDependency','removeRunDependency','ccall']"
    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free','_htons','_ntohs']"
    --preload-file ${CMAKE_SOURCE_DIR}/assets@/assets
    # Each its own option, as CMake folds a repeated one; the font subsets' source list stays out of
    # the data (only scripts/gen-fonts reads it).
    "SHELL:--exclude-file *README.md" "SHELL:--exclude-file *cjk-common.txt")
  set_property(TARGET cupcake-shop APPEND PROPERTY LINK_DEPENDS ${web}/library_web.js)
  # The page is ours (Debian's emscripten has no HTML minifier): scripts/web puts it beside the program.
endfunction()
