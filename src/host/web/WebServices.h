#pragma once
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopRatingService.h"

namespace rt::web {

struct WebOptions {
    std::string applicationId;
    std::string dataDir = "/persist";  // the folder mounted on IndexedDB
    AdPresenter* adPresenter = nullptr;
    RatingPresenter* ratingPresenter = nullptr;
    std::shared_ptr<PictureCodec> pictureCodec;  // the display backend's decoder
};

// The browser's implementations: files and stores in the IndexedDB-backed folder, HTTP through
// fetch, links through window.open, the browser's device facts, no advertising identifier; the
// ad, rating and plug-in stand-ins are the desktop's, drawn in the page.
void installWebServices(const Settings& settings, const WebOptions& options);

}  // namespace rt::web
