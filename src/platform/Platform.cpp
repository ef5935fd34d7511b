/*
 * Keeps one process-wide set of services and hands it out through platform(), which also registers
 * resetPlatform with the reset hooks.
 */
#include "platform/Platform.h"

#include "runtime/Reset.h"

namespace rt {

namespace {
PlatformServices& slot() {
    static PlatformServices p;
    return p;
}
}  // namespace

PlatformServices& platform() {
    onReset("platform", &resetPlatform);
    return slot();
}

void resetPlatform() {
    // Taken from slot(), since platform() would register the reset again.
    auto& p = slot();
    // Users of the stores and files go first.
    p.rating.reset();
    p.ads.reset();
    p.adId.reset();
    p.extensions.reset();
    p.pictures.reset();
    p.pictureCodec.reset();
    p.network.reset();
    p.http.reset();
    p.links.reset();
    p.stores.reset();
    p.files.reset();
    p.device.reset();
}

}  // namespace rt
