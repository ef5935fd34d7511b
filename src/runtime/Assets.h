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

// A whole file mapped read only, for large files read in part (fonts: the tables a text needs,
// not the megabytes of glyphs it never draws). Pages come in when first touched. Same checks and
// reasons as readFileBytes; where mapping is not offered it holds the file read whole.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::string& path, size_t maxBytes = SIZE_MAX,
                                          std::string* why = nullptr);
    MappedFile() = default;
    MappedFile(MappedFile&& o) noexcept { *this = std::move(o); }
    MappedFile& operator=(MappedFile&& o) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const char* data() const { return _data ? _data : _copy.data(); }
    size_t size() const { return _data ? _size : _copy.size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }

private:
    const char* _data = nullptr;  // the mapping, when there is one
    size_t _size = 0;
    std::string _copy;
};

}  // namespace rt
