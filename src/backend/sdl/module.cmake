# Runs are drawn glyph by glyph from the engine's own shaping, with FreeType (which SDL_ttf also
# draws with): SDL_ttf cannot be told the language a run is shaped in.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(${MODULE_TARGET} PUBLIC PkgConfig::FREETYPE)
