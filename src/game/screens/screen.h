// A long-lived screen of the game: activating it makes it the current screen.
#pragma once

#include "gui/interface.h"

class App;

class Screen : public Interface {
public:
    // The app makes a screen current and owns what the screen shows.
    explicit Screen(App& app) : app_(app) {}
    virtual void activate();

protected:
    App& app_;

    // Adds the widgets in order, loads the description file and fits the window.
    void build(std::initializer_list<IObject*> widgets, const std::string& path);
};
