#pragma once
#include "runtime/ClipLibrary.h"

// Binds the consent framework's element classes to their linkage names in the clip library.
void registerPrivacyClasses(rt::ClipLibrary& library);
