/*
 * Bridges screen widgets to the SpellWidget interface the spells use. SpellWidgetAdapter works out
 * by dynamic_cast whether the widget is a button, a label or a panel. Text, transparency and
 * sector setters act only on the kinds they fit and do nothing for the others, while the flags act
 * on the IObject directly. SpellWidgets owns the adapters, registers each in Cltranslated under
 * its name, and on destruction removes only the entries that still point at its own.
 */
#include "gui/spellwidget.h"

#include <algorithm>

#include "gui/widgets/ibutton.h"
#include "gui/widgets/ilabel.h"
#include "gui/widgets/ipanel.h"

SpellWidgetAdapter::SpellWidgetAdapter(IObject& widget)
    : widget_(widget), button_(dynamic_cast<IButton*>(&widget)), label_(dynamic_cast<ILabel*>(&widget)),
      panel_(dynamic_cast<IPanel*>(&widget)) {
    // Stored as one minus alpha and clamped: a panel alpha of 0.25 gives 0.75.
    if (panel_)
        baseTransparency_ = std::clamp(1.0f - panel_->color.a, 0.0f, 1.0f);
}

// Width and height are kept; fractions are cut toward zero.
void SpellWidgetAdapter::setPosition(float x, float y) {
    IRect& r = widget_.rect;
    r.left = static_cast<int>(x);
    r.top = static_cast<int>(y);
    r.right = r.left + r.width;
    r.bottom = r.top + r.height;
}

std::string SpellWidgetAdapter::unescapePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each "%%" pair keeps one '%' and skips the second: "50%%" gives "50%" and "%%%" gives "%%".
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return out;
}

void SpellWidgetAdapter::setText(const std::string& text) {
    if (label_)
        label_->setText(unescapePercent(text));
    else if (button_)
        button_->caption.text = unescapePercent(text);
}

void SpellWidgetAdapter::setTransparency(float transparency) {
    if (panel_)
        panel_->transparency = std::clamp(transparency, 0.0f, 1.0f);
}

void SpellWidgetAdapter::setSector(float degrees) {
    if (button_)
        button_->angle = degrees;
}

SpellWidgets::~SpellWidgets() {
    for (const auto& entry : adapters_) {
        // Only take out what is still ours: another screen may have replaced it.
        if (Cltranslated::find(entry.first) == entry.second.get())
            Cltranslated::remove(entry.first);
    }
}

void SpellWidgets::enter(const std::string& name, IObject* widget) {
    if (name.empty() || !widget)
        return;
    auto adapter = std::make_unique<SpellWidgetAdapter>(*widget);
    // Registered before the move into the map; moving the unique_ptr does not move the adapter, so
    // the registered pointer stays valid. Re-entering a name first repoints the table, and only
    // then is the old adapter destroyed.
    Cltranslated::add(name, adapter.get());
    adapters_[name] = std::move(adapter);
}

SpellWidgetAdapter* SpellWidgets::find(const std::string& name) const {
    auto it = adapters_.find(name);
    return it == adapters_.end() ? nullptr : it->second.get();
}
