#include "gui/spelltable.h"

Cltranslated::infoObjectSpell& Cltranslated::table() {
    // Never destroyed: screens that unregister their widgets may go at exit,
    // after the statics built later than them.
    static auto* names = new infoObjectSpell;
    return *names;
}

void Cltranslated::add(const std::string& name, SpellWidget* widget) {
    if (widget)
        table()[name] = widget;
    else
        table().erase(name);
}

void Cltranslated::remove(const std::string& name) {
    table().erase(name);
}

void Cltranslated::clear() {
    table().clear();
}

SpellWidget* Cltranslated::find(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

const Cltranslated::infoObjectSpell& Cltranslated::entries() {
    return table();
}
