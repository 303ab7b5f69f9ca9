// Setting up a training match from a field and an arrangement file.
#pragma once

#include <string>

struct World;
class App;
class Match;

// The kick-off world of the app's training match as the field and
// arrangement files give it, and the running world it plays on.
const World& loadedWorld(App& app);
World& runningWorld(App& app);

// Loads the files, creates the physics and the game scene, and shows the
// in-game display. On a bad file it reports and leaves the current screen.
// The formation is placed with its ball on the field's centre spot.
bool startTraining(App& app, const std::string& formPath = "Data/playgrounds/default.form",
                   const std::string& arrangementPath = "Data/arrangements/default.arr");
