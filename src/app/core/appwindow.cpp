/*
 * Defines the one global window record declared in the header.
 */
#include "app/core/appwindow.h"

AppWindow appWindow;
