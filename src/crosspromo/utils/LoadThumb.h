#pragma once
#include <memory>
#include <string>

#include "platform/Picture.h"
#include "runtime/Display.h"

namespace crosspromo {

class Frame1;

// Loads a banner picture into a layer: a thumb (size x size) or a background (780 x 300 or 300 x 780).
struct LoadThumb {
    static constexpr double UNSIZED_THUMB = 264;
    static void load(const std::string& url, const std::shared_ptr<rt::DisplayObjectContainer>& layer,
                     bool background = false, bool horizontal = false, double size = 192,
                     const std::shared_ptr<Frame1>& thumb = nullptr);
};

// A decoded picture as a display bitmap.
std::shared_ptr<rt::Bitmap> pictureBitmap(const rt::Picture& p);

}  // namespace crosspromo
