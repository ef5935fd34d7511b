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
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/LinkOpener.h"
#include "platform/Picture.h"
#include "platform/Settings.h"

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

// The host's own keys of the app's settings file (the desktop's: its stand-ins' network, tracking
// and rating); complete only inside the host.
struct HostSettings;

// Synchronous. The host's compiled defaults, a new object each call.
std::shared_ptr<HostSettings> defaultSettings();

// Synchronous, while the app reads its settings file: adds the handlers of the host's keys to
// fields, each writing into s, which outlives the reading. Errors go to the reader.
void addSettingsFields(SettingsReader& reader, HostSettings& s, SettingsReader::Fields& fields);

// Synchronous, after the file is read. Every problem of the host's values, each a line
// "settings: ..." naming the key.
std::vector<std::string> validateSettings(const HostSettings& s);

struct ServiceOptions {
    std::string applicationId;  // names the app's folders and the device's package
    std::string dataDir;        // empty: the system's folders
    std::shared_ptr<PictureCodec> pictureCodec;  // the display backend's decoder
    // The opener every service gets (a headless run's, behind the grown-ups' gate); none: the host's.
    std::shared_ptr<LinkOpener> links;
    std::string appStoreId;  // the App Store's id of the app, for the rating page there
};

// What the host's services draw through or hold beyond rt::platform() (the desktop's overlay).
class Services {
public:
    virtual ~Services() = default;
};

// Optional, before installServices with the same options: starts what it would wait on (the
// stores' file, created and synced on a first launch) on a thread of its own, so start-up goes on
// meanwhile. A host without threads, or with nothing worth starting early, does nothing here.
void openAhead(const ServiceOptions& options);

// Synchronous, once, after the text engine and sound and before the first turn: fills
// rt::platform() (files, stores, HTTP, links, network notice, pictures, device and the native
// services AdService, AdIdService, RatingService, NativeExtensions). The native services answer
// later, on the loop's thread, through their own callbacks. The app keeps the result until the
// platform's services are dropped.
std::unique_ptr<Services> installServices(const HostSettings& settings, const ServiceOptions& options);

}  // namespace rt::host
