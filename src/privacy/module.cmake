# The consent framework talks to the stores and HTTP of the platform services.
target_link_libraries(${MODULE_TARGET} PUBLIC platform)

# Coverage feedback for the fuzz targets reaches into the parser and the language.
if(CUPCAKE_FUZZ)
  target_compile_options(${MODULE_TARGET} PRIVATE -fsanitize=fuzzer-no-link)
endif()
