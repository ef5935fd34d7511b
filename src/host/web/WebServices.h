#pragma once
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "host/desktop/DesktopServices.h"

namespace rt::web {


// The browser's implementations: files and stores in the IndexedDB-backed folder, HTTP through
// fetch, links through window.open, the browser's device facts, no advertising identifier; the
// ad, rating and plug-in stand-ins are the desktop's, drawn in the page.
// The options are the desktop's: the data folder (empty: the IndexedDB-backed /persist), the gated
// link opener, the presenters and the decoder.
void installWebServices(const Settings& settings, const DesktopOptions& options);

}  // namespace rt::web
