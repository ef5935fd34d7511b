# This template links libcurl and SDL_mixer instead of loading them on first use.
pkg_check_modules(SDL2_MIXER_LINKED REQUIRED IMPORTED_TARGET SDL2_mixer)
target_link_libraries(host PUBLIC CURL::libcurl PkgConfig::SDL2_MIXER_LINKED)
