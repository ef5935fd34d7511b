#include "runtime/Assets.h"

#include "runtime/Reset.h"

namespace rt {

namespace {
std::string defaultRoot() { return std::string(CUPCAKE_SOURCE_DIR) + "/assets"; }
std::string& root() {
    static std::string r = defaultRoot();
    return r;
}
}  // namespace

const std::string& assetRoot() { return root(); }
void setAssetRoot(std::string r) {
    onReset("asset root", [] { root() = defaultRoot(); });
    root() = std::move(r);
}
std::string assetPath(std::string_view rel) { return root() + "/" + std::string(rel); }

}  // namespace rt
