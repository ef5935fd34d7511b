# Embeds the string table files as their exact bytes: a generated source with one byte array per
# table, rebuilt whenever a table (or the generator) changes.
file(GLOB _loc_tables CONFIGURE_DEPENDS ${MODULE_DIR}/tables/*.txt)
list(SORT _loc_tables)
# A list would be split into several arguments on the command line; pass it with another separator.
string(REPLACE ";" "|" _loc_tables_arg "${_loc_tables}")
set(_loc_out ${CMAKE_BINARY_DIR}/generated/localization/EmbeddedTablesData.cpp)
add_custom_command(
  OUTPUT ${_loc_out}
  COMMAND ${CMAKE_COMMAND} -DOUT=${_loc_out} "-DTABLES=${_loc_tables_arg}"
          -P ${MODULE_DIR}/EmbedTables.cmake
  DEPENDS ${_loc_tables} ${MODULE_DIR}/EmbedTables.cmake
  COMMENT "Embedding localization string tables"
  VERBATIM)
target_sources(${MODULE_TARGET} PRIVATE ${_loc_out})

