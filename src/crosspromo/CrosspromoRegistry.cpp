/*
 * Pairs three cross-promotion clip names with the C++ classes of the same names in a clip library
 * that the caller owns.
 */
#include "crosspromo/CrosspromoRegistry.h"

#include "crosspromo/KelvantorBannerSlot.h"
#include "crosspromo/View.h"
#include "runtime/ClipLibrary.h"

void registerCrosspromoClasses(rt::ClipLibrary& library) {
    library.registerClass<crosspromo::McMoreGamesAppSkin>("McMoreGamesAppSkin");
    library.registerClass<crosspromo::McMoreGamesAppBtn>("McMoreGamesAppBtn");
    library.registerClass<crosspromo::KelvantorBannerSlot>("KelvantorBannerSlot");
}
