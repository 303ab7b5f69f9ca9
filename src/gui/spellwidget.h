// Real widgets behind the spells' name table: a spell button, the help panel's
// background and its labels.
#pragma once

#include <map>
#include <memory>

#include "gui/interface.h"
#include "gui/spelltable.h"

class IButton;
class ILabel;
class IPanel;

class SpellWidgetAdapter : public SpellWidget {
public:
    explicit SpellWidgetAdapter(IObject& widget);

    void setVisible(bool visible) override { widget_.visible = visible; }
    bool isVisible() const override { return widget_.visible; }
    void setEnabled(bool enabled) override { widget_.enabled = enabled; }
    bool isEnabled() const override { return widget_.enabled; }
    void setTagged(bool tagged) override { widget_.tagged = tagged; }
    bool isTagged() const override { return widget_.tagged; }
    bool isPressed() const override { return widget_.pressed; }
    bool isHovered() const override { return widget_.pointed; }

    float posX() const override { return static_cast<float>(widget_.rect.left); }
    float posY() const override { return static_cast<float>(widget_.rect.top); }
    // Moves the widget, keeping its size.
    void setPosition(float x, float y) override;
    // Label texts arrive as printf formats; shown with "%%" as one percent sign.
    void setText(const std::string& text) override;
    // Panels: 1 - the alpha of the colour the file gave; other widgets 0.
    float baseTransparency() const override { return baseTransparency_; }
    void setTransparency(float transparency) override;
    void setSector(float degrees) override;

    IObject& widget() { return widget_; }

    // "%%" becomes "%"; nothing else of the text is touched.
    static std::string unescapePercent(const std::string& text);

private:
    IObject& widget_;
    IButton* button_;
    ILabel* label_;
    IPanel* panel_;
    float baseTransparency_ = 0;
};

// The spell widgets of one screen: enters adapters over its widgets into the
// spells' name table and takes them out again when the screen goes.
class SpellWidgets {
public:
    SpellWidgets() = default;
    ~SpellWidgets();
    SpellWidgets(const SpellWidgets&) = delete;
    SpellWidgets& operator=(const SpellWidgets&) = delete;

    // An empty name or no widget enters nothing; a name entered again replaces
    // the earlier entry.
    void enter(const std::string& name, IObject* widget);
    SpellWidgetAdapter* find(const std::string& name) const;

private:
    std::map<std::string, std::unique_ptr<SpellWidgetAdapter>> adapters_;
};
