#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/MovieClip.h"

namespace privacy {

// One of the framework's pictures: a piece of art of a fixed size, shared by every element
// that shows it.
struct PictureData {
    std::string artId;
    double width = 0, height = 0;
};

// The framework's five pictures and two vector artworks, by name.
class KelPicBase {
public:
    static KelPicBase& INS();
    static void reset();
    // The art of the five pictures.
    static std::vector<std::string> artIds();

    std::map<std::string, std::shared_ptr<const PictureData>> dicPic;

    // The shared picture, or none.
    std::shared_ptr<const PictureData> getPic(const std::string& name) const;
    // A new artwork clip on every call, or none.
    rt::MovieClipPtr getVec(const std::string& name) const;

private:
    KelPicBase();
};

}  // namespace privacy
