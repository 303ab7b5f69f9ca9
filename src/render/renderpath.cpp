/*
 * Defines the one global RenderPath that the renderer reads and the benchmark toggles.
 */
#include "render/renderpath.h"

RenderPath renderPath;
