#include "app/App.h"
#include "game/GameRegistry.h"
#include "runtime/ClipLibrary.h"
#include "privacy/PrivacyRegistry.h"
#include "crosspromo/CrosspromoRegistry.h"
#include "gate/ParentGate.h"

namespace app {

// Each subsystem with clip classes exposes one registering function; static libraries would drop
// self-registering objects, so the program calls them here.
void registerSubsystemClasses() {
    auto& lib = rt::ClipLibrary::instance();
    gate::registerGateClasses(lib);
    registerPrivacyClasses(lib);
    registerCrosspromoClasses(lib);
    registerGameClasses(lib);
}

}  // namespace app
