#pragma once
#include <memory>
#include <string>

#include "platform/native/AdIdService.h"
#include "platform/native/AdService.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"
#include "platform/native/NativeExtension.h"
#include "platform/NetworkMonitor.h"
#include "platform/Picture.h"
#include "platform/native/RatingService.h"

namespace rt {

// The outside world as the subsystems reach it. The host fills it (rt::host::installServices);
// tests fill the parts they use with doubles.
struct PlatformServices {
    std::shared_ptr<Files> files;
    std::shared_ptr<Stores> stores;
    std::shared_ptr<Http> http;  // the desktop's HttpClient, the browser's fetch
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

}  // namespace rt
