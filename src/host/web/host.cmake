# The desktop's drawn stand-ins of the native services join the web host (the page draws them as
# the desktop does), and SDL_mixer is linked: a page loads no library of its own.
set(desktop ${CMAKE_SOURCE_DIR}/src/host/desktop)
target_sources(host PRIVATE ${desktop}/DesktopAdService.cpp ${desktop}/DesktopRatingService.cpp
  ${desktop}/DesktopNativeExtension.cpp ${desktop}/NativeOverlay.cpp ${desktop}/StandInSettings.cpp)
pkg_check_modules(WEB_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
target_link_libraries(host PUBLIC PkgConfig::WEB_MIXER)
