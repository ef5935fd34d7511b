#pragma once
#include <string>
#include <string_view>

namespace rt {

// The folder that holds art/, sounds/, fonts/ and library/. Defaults to the source tree's assets;
// the program may point it elsewhere (an installed copy).
const std::string& assetRoot();
void setAssetRoot(std::string root);
std::string assetPath(std::string_view relative);

}  // namespace rt
