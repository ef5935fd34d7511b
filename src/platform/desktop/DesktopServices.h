#pragma once
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/desktop/DesktopAdService.h"
#include "platform/desktop/DesktopRatingService.h"

namespace rt {

struct DesktopOptions {
    std::string dataDir;  // empty: the XDG folders
    AdPresenter* adPresenter = nullptr;
    RatingPresenter* ratingPresenter = nullptr;
    std::shared_ptr<PictureCodec> pictureCodec;  // the display backend's decoder
};

// The desktop implementations of everything, under the settings given.
void installDesktopServices(const Settings& settings, const DesktopOptions& options);

}  // namespace rt
