/*
 * Defines the global keyboard and mouse record, all zero at start.
 */
#include "app/core/inputstate.h"

InputState inputState;
