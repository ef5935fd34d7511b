#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the system's temp folder, removed afterwards.
class TempDirApp {
public:
    TempDirApp() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cupapp-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        _path = p ? p : tmpl;
    }
    ~TempDirApp() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};
