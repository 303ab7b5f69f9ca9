/*
 * Reads a button's textures, per-look tint colours, caption, outline points and click callback
 * from its property block, then draws one of five looks chosen from the button's state.
 * loadProperties must run before drawing, since it fills any texture that was not given from the
 * others. Each frame, draw asks look() for the current look, and texture() and color() map that
 * look to a texture and a tint. The caption is drawn over the quad. onClick plays the click sound
 * and runs the callback against the owning screen.
 */
#include "gui/widgets/ibutton.h"

#include "gui/guidraw.h"
#include "gui/guiservices.h"

void IButton::loadProperties(Interface& screen, const std::string& type, const std::string& name,
                             InterfaceReader& reader) {
    std::string texNames[5];
    bool texGiven[5] = {};
    std::string onClickName;
    bool onClickGiven = false;
    // The index order matches the textures array below, so texProperties[i] fills *textures[i].
    static const char* const texProperties[5] = {"Tex_common", "Tex_pointed", "Tex_pressed", "Tex_disabled",
                                                 "Tex_tagclick"};

    PropertyBlock block(screen, *this, type, name, reader);
    while (block.next()) {
        const std::string& p = block.property();
        if (loadCommonProperty(block) || fontProperties.load(block, caption.color))
            continue;
        bool done = false;
        for (int i = 0; i < 5 && !done; ++i) {
            if (p == texProperties[i]) {
                texGiven[i] = block.readText(texNames[i]) || texGiven[i];
                done = true;
            }
        }
        if (done)
            continue;
        if (p == "V") {
            IPoint point;
            // Each V adds one outline point, in file order, and a point that fails to read is
            // skipped.
            if (block.readPoint(point))
                outline.push_back(point);
        } else if (p == "Color_common") {
            block.readColor(colorCommon);
        } else if (p == "Color_pointed") {
            block.readColor(colorPointed);
        } else if (p == "Color_pressed") {
            block.readColor(colorPressed);
        } else if (p == "Color_tagclick") {
            block.readColor(colorTagclick);
        } else if (p == "Color_focused") {
            block.readColor(colorFocused);
        } else if (p == "Color_disabled") {
            block.readColor(colorDisabled);
        } else if (p == "Caption") {
            block.readText(caption.text);
        } else if (p == "TextPosX") {
            block.readInt(caption.x);
        } else if (p == "TextPosY") {
            block.readInt(caption.y);
        } else if (p == "OnClick") {
            onClickGiven = block.readText(onClickName) || onClickGiven;
        } else {
            block.unknown();
        }
    }
    setRect(propLeft, propTop, propWidth, propHeight);

    GuiServices& s = guiServices();
    unsigned* textures[5] = {&texCommon, &texPointed, &texPressed, &texDisabled, &texTagclick};
    for (int i = 0; i < 5; ++i) {
        if (texGiven[i])
            *textures[i] = s.loadImage(texNames[i]);
    }
    // Fallbacks chain in this order: pointed and disabled fall back to common, tagclick to
    // pointed, and pressed to tagclick. With only Tex_common given, all five looks use the common
    // texture. With common and pointed given, pressed and tagclick show the pointed image.
    if (!texPointed)
        texPointed = texCommon;
    if (!texDisabled)
        texDisabled = texCommon;
    if (!texTagclick)
        texTagclick = texPointed;
    if (!texPressed)
        texPressed = texTagclick;

    caption.font = fontProperties.resolve();
    // Without OnClick, the callback name is the button's name plus OnClick, so a button named Play
    // looks up PlayOnClick.
    clickCallback = screen.findCallback(onClickGiven ? onClickName : name + "OnClick");
}

// Disabled outranks tagged, tagged outranks pressed, and pressed outranks pointed, so a disabled
// button that is pressed still looks disabled.
IButton::Look IButton::look() const {
    if (!enabled)
        return Look::Disabled;
    if (tagged)
        return Look::Tagclick;
    if (pressed)
        return Look::Pressed;
    if (pointed)
        return Look::Pointed;
    return Look::Common;
}

unsigned IButton::texture(Look l) const {
    switch (l) {
    case Look::Pointed:
        return texPointed;
    case Look::Pressed:
        return texPressed;
    case Look::Disabled:
        return texDisabled;
    case Look::Tagclick:
        return texTagclick;
    default:
        return texCommon;
    }
}

const GuiColor& IButton::color(Look l) const {
    switch (l) {
    case Look::Pointed:
        return colorPointed;
    case Look::Pressed:
        return colorPressed;
    case Look::Disabled:
        return colorDisabled;
    case Look::Tagclick:
        return colorTagclick;
    default:
        return colorCommon;
    }
}

// A disabled button, one with no resolved callback, or one with no owner does nothing and plays no
// sound.
void IButton::onClick() {
    if (!enabled || !clickCallback || !owner)
        return;
    guiServices().playSound(clickSound);
    // The callback may replace this button's callback (or the screen): call a copy.
    Interface::Callback callback = clickCallback;
    callback(*owner);
}

void IButton::draw() {
    if (!visible)
        return;
    const Look l = look();
    // Crop fractions trim the UVs from each side. For example, cropRight 0.25 maps the right edge
    // to u = 0.75, so only the left three quarters of the texture show, stretched over the whole
    // quad.
    const QuadUV uv{{cropLeft, 1 - cropBottom},
                    {1 - cropRight, 1 - cropBottom},
                    {1 - cropRight, cropTop},
                    {cropLeft, cropTop}};
    drawTintedQuad(shaderType, texture(l), color(l), rect.left + insets.left, rect.top + insets.top,
                   rect.right - insets.right, rect.bottom - insets.bottom, uv, angle);
    // The caption offset is measured from the rect corner, not from the inset corner.
    if (!caption.text.empty())
        caption.draw(rect.left, rect.top);
}
