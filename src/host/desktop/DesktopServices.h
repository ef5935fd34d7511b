#pragma once
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopRatingService.h"
#include "host/desktop/DesktopSettings.h"

namespace rt {

struct DesktopOptions {
    std::string applicationId;  // names the app's folders and the device's package
    std::string dataDir;  // empty: the XDG folders
    AdPresenter* adPresenter = nullptr;
    RatingPresenter* ratingPresenter = nullptr;
    std::shared_ptr<PictureCodec> pictureCodec;  // the display backend's decoder
    // The opener every service gets (a headless run's, behind the grown-ups' gate); none: xdg-open.
    std::shared_ptr<LinkOpener> links;
    std::string appStoreId;  // the App Store's id of the app, for the rating page there
};

// The desktop implementations of everything, the stand-ins under the settings given.
void installDesktopServices(const DesktopSettings& settings, const DesktopOptions& options);

}  // namespace rt
