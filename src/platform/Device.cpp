/*
 * Works out the screen's diagonal in inches and, from it, whether the device is a tablet;
 * overrides win over both.
 */
#include "platform/Device.h"

#include <cmath>

namespace rt {

double Device::screenInches() const {
    if (inchesOverride) return *inchesOverride;
    if (dpi <= 0) return 0;
    return std::sqrt(double(screenWidthPx) * screenWidthPx + double(screenHeightPx) * screenHeightPx) / dpi;
}

bool Device::isTablet() const {
    if (tabletOverride) return *tabletOverride;
    return screenInches() >= 7.0;
}

}  // namespace rt
