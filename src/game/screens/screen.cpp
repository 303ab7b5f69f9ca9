/*
 * Makes a screen the app's current interface on activation, and assembles its widgets from a
 * description file fitted to the window.
 */
#include "game/screens/screen.h"

#include "game/app.h"

void Screen::activate() {
    app_.currentInterface = this;
    resizeToScreen();
}

void Screen::build(std::initializer_list<IObject*> widgets, const std::string& path) {
    for (IObject* w : widgets)
        addObject(w);
    loadInterface(path);
    resizeToScreen();
}
