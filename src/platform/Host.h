#pragma once
// The one contract a host fulfils: what a port (src/host/<name>, picked by CUPCAKE_HOST) supplies
// besides the portable code. src/host/template lists the same pieces with what each must do.
//
// Beyond the functions below a host supplies:
// - the entry point: main() (or the system's own start) hands the arguments to app::runApp, or, when
//   the system owns the loop (a browser), opens rt::sdl::LoopTurn and calls turn() once per frame.
//   Synchronous: runApp returns when the app has exited.
// - libcurl's easy, URL and multi calls the HTTP client makes (curl_easy_*, curl_url*, curl_multi_*):
//   linked, or loaded on first use as the desktop does. Synchronous calls on the loop's thread;
//   curl_multi_perform never blocks.
// - SDL_mixer's Mix_* calls the sound system makes: linked or loaded; when none can be had each call
//   fails and the app stays silent. Synchronous, on the loop's thread.
// - the native services (AdService, AdIdService, RatingService, NativeExtensions under
//   platform/native), installed into rt::platform() by the host's service installer before the first
//   turn; their answers come later, on the loop's thread, through their own callbacks.
#include <memory>
#include <string>

#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/LinkOpener.h"

namespace rt::host {

// Synchronous, at start-up before any file is touched. The three folders of the app: its own private
// folder, the user's documents and home; with a non-empty dataDir all three live under it.
FolderRoots folders(const std::string& applicationId, const std::string& dataDir);

// Synchronous, at start-up. The device's facts from the system: manufacturer, platform version (its
// first three characters the OS code), the raw language code; the backend sets the screen later.
Device device(const std::string& applicationId);

// Synchronous to create. The system's way of opening an address; its open() returns at once and the
// browser or store opens later, outside the app.
std::shared_ptr<LinkOpener> linkOpener();

}  // namespace rt::host
