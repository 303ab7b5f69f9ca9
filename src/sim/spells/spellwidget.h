// A widget of the in-game display that a spell drives (its button, a part of
// the help panel). The GUI hands its widgets in by name when the spells start;
// without any, as on the server and in the tools, the spells drive nothing.
#pragma once

#include <functional>
#include <string>

class SpellWidget {
public:
    virtual ~SpellWidget() = default;

    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // The highlight of an armed spell's button.
    virtual void setTagged(bool tagged) = 0;
    virtual bool isTagged() const = 0;
    // The button is held down / the mouse is over it.
    virtual bool isPressed() const = 0;
    virtual bool isHovered() const = 0;

    virtual float posX() const = 0;
    virtual float posY() const = 0;
    virtual void setPosition(float x, float y) = 0;
    // Label texts are printf formats: "%%" shows as one percent sign.
    virtual void setText(const std::string& text) = 0;
    // Transparency the widget was configured with, and the one to draw with.
    virtual float baseTransparency() const = 0;
    virtual void setTransparency(float transparency) = 0;
    // Cooldown sector drawn over a spell button, in degrees (0 none, 360 full).
    virtual void setSector(float degrees) = 0;
};

// The widget of that name, or null.
using SpellWidgetLookup = std::function<SpellWidget*(const std::string&)>;
