#pragma once

namespace rt {
class ClipLibrary;
}

// Binds the cross-promotion clips to their classes. Call before loading the library.
void registerCrosspromoClasses(rt::ClipLibrary& library);
