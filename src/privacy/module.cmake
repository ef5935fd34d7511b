# Coverage feedback for the fuzz targets reaches into the parser and the language.
if(CUPCAKE_FUZZ)
  target_compile_options(${MODULE_TARGET} PRIVATE -fsanitize=fuzzer-no-link)
endif()
