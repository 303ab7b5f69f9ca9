/*
 * Makes a screen current and sizes it to the window; build adds the widgets before loading the
 * interface file, then sizes it.
 */
#include "game/screen.h"

#include "app/core/globals.h"

void Screen::activate() {
    currentInterface = this;
    resizeToScreen();
}

void Screen::build(std::initializer_list<IObject*> widgets, const std::string& path) {
    for (IObject* w : widgets)
        addObject(w);
    loadInterface(path);
    resizeToScreen();
}
