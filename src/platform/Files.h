#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class Folder { App, Documents, Home };

struct FolderRoots {
    std::filesystem::path app;
    std::filesystem::path documents;
    std::filesystem::path home;

    // All three under one root (tests, the data-dir override). The system's own folders come from
    // the host (rt::host::folders).
    static FolderRoots under(const std::filesystem::path& root);
};

// The length-prefixed text form: 2-byte big-endian byte count, then that many bytes of UTF-8.
// Refuses texts over 65535 bytes and texts that are not valid UTF-8.
std::optional<std::string> encodeLengthPrefixed(std::string_view text);
// None when the bytes are too short, the count runs past the data, or the text is not UTF-8.
std::optional<std::string> decodeLengthPrefixed(std::string_view bytes);
bool isValidUtf8(std::string_view s);

struct FileResult {
    bool ok = false;
    std::string error;  // why not, for the log
    // Refused because a folder on the way, or the probed file, is a symbolic link.
    bool link = false;
};

// Files under the three folders. Names are relative paths with "/" between segments; "..",
// ".", empty segments, absolute paths and NUL are refused, since names may come from data read
// back from shared folders. Writes never follow a symbolic link below a folder's root: another
// program may have put one in a shared folder to send the writes elsewhere.
class Files {
public:
    explicit Files(FolderRoots roots) : _roots(std::move(roots)) {}

    const FolderRoots& roots() const { return _roots; }
    std::optional<std::filesystem::path> resolve(Folder folder, std::string_view name) const;
    static bool isSafeName(std::string_view name);

    // A missing file gives the empty text; a file that does not decode (or cannot be read, is no
    // regular file, or a refused name) gives none. FIFOs and devices are never opened to wait.
    std::optional<std::string> readText(Folder folder, std::string_view name) const;
    FileResult writeText(Folder folder, std::string_view name, std::string_view text) const;

    // None when missing or unreadable.
    std::optional<std::vector<uint8_t>> readBytes(Folder folder, std::string_view name) const;
    FileResult writeBytes(Folder folder, std::string_view name, const void* data, size_t size) const;
    FileResult writeBytes(Folder folder, std::string_view name, const std::vector<uint8_t>& data) const {
        return writeBytes(folder, name, data.data(), data.size());
    }

    bool exists(Folder folder, std::string_view name) const;
    // Creates (or truncates nothing of) the file to prove the folder is writable.
    FileResult probeWritable(Folder folder, std::string_view name) const;
    bool remove(Folder folder, std::string_view name) const;
    // Removes the temporary files that atomic writes left behind when the process was killed
    // (older than olderThan, so a write of another instance in progress is left alone); the
    // count removed. Called at start.
    size_t removeStaleTemporaries(std::chrono::seconds olderThan = std::chrono::seconds(10)) const;

private:
    const std::filesystem::path& rootOf(Folder folder) const;
    FileResult writeNoFollow(Folder folder, std::string_view name, const void* data, size_t size) const;

    FolderRoots _roots;
};

// A name of the temporary files of writeFileAtomically.
bool isAtomicWriteTemporary(std::string_view name);

// Writes the file whole or not at all: a temporary file in the same folder, fsync, rename, and an
// fsync of the folder. Creates missing folders.
FileResult writeFileAtomically(const std::filesystem::path& path, const void* data, size_t size);

// The whole buffer, through short writes and interruptions; false with errno set on a failure.
bool writeAll(int fd, const void* data, size_t size);

}  // namespace rt
