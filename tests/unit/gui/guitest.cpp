/*
 * Defines the static array whose element addresses FakeServices hands out as font handles.
 */
#include "guitest.h"

char FakeServices::fontSlots[FakeServices::kFontSlots];
