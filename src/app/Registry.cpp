#include "app/App.h"
#include "platform/ClipLibrary.h"

// Each subsystem with clip classes exposes one registering function in a header of its own; the
// program registers whichever are built in, so it builds before every subsystem exists.
#if __has_include("game/GameRegistry.h")
#include "game/GameRegistry.h"
#define CUPCAKE_HAS_GAME 1
#endif
#if __has_include("privacy/PrivacyRegistry.h")
#include "privacy/PrivacyRegistry.h"
#define CUPCAKE_HAS_PRIVACY 1
#endif
#if __has_include("crosspromo/CrossPromoRegistry.h")
#include "crosspromo/CrossPromoRegistry.h"
#define CUPCAKE_HAS_CROSSPROMO 1
#endif
#if __has_include("ads/AdsRegistry.h")
#include "ads/AdsRegistry.h"
#define CUPCAKE_HAS_ADS 1
#endif
#if __has_include("services/ServicesRegistry.h")
#include "services/ServicesRegistry.h"
#define CUPCAKE_HAS_APPSERVICES 1
#endif

namespace app {

void registerSubsystemClasses() {
    [[maybe_unused]] auto& lib = rt::ClipLibrary::instance();
#ifdef CUPCAKE_HAS_PRIVACY
    registerPrivacyClasses(lib);
#endif
#ifdef CUPCAKE_HAS_CROSSPROMO
    registerCrossPromoClasses(lib);
#endif
#ifdef CUPCAKE_HAS_ADS
    registerAdsClasses(lib);
#endif
#ifdef CUPCAKE_HAS_APPSERVICES
    registerServicesClasses(lib);
#endif
#ifdef CUPCAKE_HAS_GAME
    registerGameClasses(lib);
#endif
}

}  // namespace app
