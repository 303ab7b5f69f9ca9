#include "guitest.h"

char FakeServices::fontSlots[16];
