// Setting up a training match from the default field and arrangement.
#pragma once

struct __world;

// The world the field and arrangement files are read into, and the running
// copy a match plays on.
extern __world loadedWorld;
extern __world runningWorld;

// Loads the files, creates the physics and the game scene, and shows the
// in-game display. On a bad file it reports and leaves the current screen.
bool startTraining();
