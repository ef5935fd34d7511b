/*
 * Ties the life of a scratch folder to that of one object.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the system's temp folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cupcake-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own mutable buffer.
        char* p = ::mkdtemp(tmpl.data());
        _path = p ? p : tmpl;
    }
    ~TempDir() {
        // With ec, a failed removal does not throw.
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    const std::filesystem::path& path() const { return _path; }
    std::string str() const { return _path.string(); }

private:
    std::filesystem::path _path;
};
