// A long-lived screen of the game: activating it makes it the current screen.
#pragma once

#include "gui/interface.h"

class Screen : public Interface {
public:
    virtual void activate();

protected:
    // Adds the widgets in order, loads the description file and fits the window.
    void build(std::initializer_list<IObject*> widgets, const std::string& path);
};
