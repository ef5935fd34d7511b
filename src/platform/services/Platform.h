#pragma once
#include <memory>
#include <string>

#include "platform/services/AdIdService.h"
#include "platform/services/AdService.h"
#include "platform/services/Device.h"
#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/KeyValueStore.h"
#include "platform/services/LinkOpener.h"
#include "platform/services/NativeExtension.h"
#include "platform/services/NetworkMonitor.h"
#include "platform/services/Picture.h"
#include "platform/services/RatingService.h"
#include "platform/services/Settings.h"

namespace rt {

// The outside world as the subsystems reach it. The program fills it with the desktop services
// (the phone build with its bridges); tests fill the parts they use with doubles.
struct PlatformServices {
    Settings settings = Settings::defaults();
    std::shared_ptr<Files> files;
    std::shared_ptr<Stores> stores;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<LinkOpener> links;
    std::shared_ptr<NetworkMonitor> network;
    std::shared_ptr<PictureCodec> pictureCodec;
    std::shared_ptr<PictureLoader> pictures;
    std::shared_ptr<Device> device;
    std::shared_ptr<AdService> ads;
    std::shared_ptr<AdIdService> adId;
    std::shared_ptr<RatingService> rating;
    std::shared_ptr<NativeExtensions> extensions;
};

PlatformServices& platform();
// Drops every service (tests); the stores flush as they go.
void resetPlatform();

struct DesktopOptions {
    std::string dataDir;  // empty: the XDG folders
    AdPresenter* adPresenter = nullptr;
    RatingPresenter* ratingPresenter = nullptr;
    std::shared_ptr<PictureCodec> pictureCodec;  // the display backend's decoder
};

// The desktop implementations of everything, under the settings given.
void installDesktopServices(const Settings& settings, const DesktopOptions& options);

}  // namespace rt
