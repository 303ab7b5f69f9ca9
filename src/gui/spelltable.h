// The GUI's table of the widgets the spells drive, by name; the game hands
// its find() to the spells when they start.
#pragma once

#include <map>
#include <string>

#include "sim/spells/spellwidget.h"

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
