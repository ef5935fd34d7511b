# cmake -DOUT=file.cpp -DTABLES="a.txt|b.txt" -P EmbedTables.cmake
# Writes a source that holds every table's bytes unchanged, named after the file without extension.
if(NOT OUT OR NOT TABLES)
  message(FATAL_ERROR "EmbedTables.cmake needs OUT and TABLES")
endif()
string(REPLACE "|" ";" TABLES "${TABLES}")

set(body "// Generated from src/localization/tables by EmbedTables.cmake. Do not edit.\n")
string(APPEND body "#include \"localization/EmbeddedTables.h\"\n\nnamespace localization {\nnamespace {\n\n")
set(entries "")
set(i 0)
foreach(path IN LISTS TABLES)
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # One trailing zero keeps an empty table a legal array; it is not counted in the size.
  string(REGEX REPLACE "(................................)" "\\1\n    " bytes "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND body "// ${name}\nconst unsigned char k_table${i}[] = {\n    ${bytes}0x00};\n\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(k_table${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "const EmbeddedTable k_tables[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND body "std::span<const EmbeddedTable> embeddedTables() { return k_tables; }\n\n}  // namespace localization\n")

file(WRITE ${OUT} "${body}")
