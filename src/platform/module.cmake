# The PNG encoder deflates through zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${MODULE_TARGET} PUBLIC ZLIB::ZLIB nlohmann_json::nlohmann_json)
