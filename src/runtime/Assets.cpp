#include "runtime/Assets.h"

namespace rt {

namespace {
std::string& root() {
    static std::string r = std::string(CUPCAKE_SOURCE_DIR) + "/assets";
    return r;
}
}  // namespace

const std::string& assetRoot() { return root(); }
void setAssetRoot(std::string r) { root() = std::move(r); }
std::string assetPath(std::string_view rel) { return root() + "/" + std::string(rel); }

}  // namespace rt
