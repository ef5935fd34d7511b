#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// The folder that holds art/, sounds/, fonts/ and library/. Defaults to the source tree's assets;
// the program may point it elsewhere (an installed copy).
const std::string& assetRoot();
void setAssetRoot(std::string root);
std::string assetPath(std::string_view relative);

// The whole of a file in one read, or none when it cannot be read. Copying a stream into a string
// goes a character at a time in some standard libraries (the web's): a font took half a second.
// Only a regular file, at most maxBytes; `why` says what stood in the way ("missing", "cannot be
// opened", "not a regular file", "larger than N bytes", "cannot be read").
std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes = SIZE_MAX,
                                         std::string* why = nullptr);

}  // namespace rt
