// Setting up a training match from the default field and arrangement.
#pragma once

struct __world;
class Match;

// The training match being played, null before the first one.
Match* trainingMatch();
// Its kick-off world as the field and arrangement files give it, and the
// running world it plays on.
const __world& loadedWorld();
__world& runningWorld();

// Loads the files, creates the physics and the game scene, and shows the
// in-game display. On a bad file it reports and leaves the current screen.
bool startTraining();
