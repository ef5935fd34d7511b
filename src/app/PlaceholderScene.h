#pragma once
#include "runtime/Display.h"

namespace app {

// What the program shows while the clip library has no GameRoot: a title and a bouncing ball.
// A sprite named "placeholder" with children "background", "title" and "ball".
rt::DisplayPtr makePlaceholderScene(double width = 1280, double height = 768);

}  // namespace app
