#pragma once
// Where pictures for a person to look at go: the folder named by CUPCAKE_SHOT_DIR (the one variable
// for every screenshot the tests and the end-to-end scripts write), in a subfolder per suite.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// $CUPCAKE_SHOT_DIR/<sub>, made if missing; none when the variable is unset or empty.
inline std::optional<std::filesystem::path> shotDir(const std::string& sub) {
    const char* dir = std::getenv("CUPCAKE_SHOT_DIR");
    if (!dir || !*dir) return std::nullopt;
    std::filesystem::path p = std::filesystem::path(dir) / sub;
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace testsupport
