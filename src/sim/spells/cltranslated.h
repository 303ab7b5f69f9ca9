// The widgets of the in-game display that the spells drive (their buttons and
// the help panel), reached by name. The GUI registers adapters over its real
// widgets; the simulation itself never sees the GUI.
#pragma once

#include <map>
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

// Name table of the in-game display: "Fast", "Slow", "Freeze", "HelpBg",
// "HelpName", "HelpLevel", "HelpMana", "HelpRadial", "HelpTime", "HelpStrenght".
// Widgets are not owned; whoever registers one removes it before destroying it.
class Cltranslated {
public:
    using infoObjectSpell = std::map<std::string, SpellWidget*>;

    static void add(const std::string& name, SpellWidget* widget);
    static void remove(const std::string& name);
    static void clear();
    // The widget registered under the name, or null.
    static SpellWidget* find(const std::string& name);
    static const infoObjectSpell& entries();

private:
    static infoObjectSpell& table();
};
