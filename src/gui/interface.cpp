/*
 * Loads screens from description files and dispatches mouse and key input to their widgets.
 * loadInterface reads the top-level "object" entries, and loadObject matches each entry by
 * position against the screen's objects list, after the background at index 0. It checks the class
 * name and hands the reader to the widget's loadProperties, which pulls "Property = Value" lines
 * through PropertyBlock until "end". Errors deep in a block travel as InterfaceError up to
 * loadInterface, which shows them in an error box. Widgets are placed by setRect in design pixels
 * and rescaled by resize. The input handlers keep focused and hovered on objects of the list, with
 * the background meaning none, and pressed is null between presses.
 */
#include "gui/interface.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

#include "base/limits.h"
#include "base/log.h"
#include "gui/guiservices.h"

namespace {

// Noise without white space cannot make the loader hold the whole file.
constexpr int maxWord = static_cast<int>(limits::maxInterfaceWord);
// Caps the stored value of a property line; readLineBounded drops the rest.
constexpr size_t maxLine = limits::maxInterfaceLine;

// Discards through the next '\n'; callers count the line themselves.
void skipLine(std::istream& in) {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// A std::string takes at most maxWord characters here; the rest of a longer run stays in the
// stream and is read as the next word. False on end of input or a stream error.
bool readWordBounded(std::istream& in, std::string& word) {
    word.clear();
    in >> std::setw(maxWord) >> word;
    return static_cast<bool>(in);
}

// Any word starting with "//" counts, such as "//x"; a word shorter than two characters never
// does.
bool isComment(const std::string& word) {
    return word.compare(0, 2, "//") == 0;
}

// Whether `name` is one of the blank-separated words of `list`.
bool inList(const char* list, const std::string& name) {
    // Splits on white space, so the default empty list refuses nothing.
    std::istringstream words(list);
    std::string w;
    while (words >> w) {
        if (w == name)
            return true;
    }
    return false;
}

} // namespace

// Keeps reading past the limit so that the stream always ends up after the line feed. Example:
// limit 3 and "abcdef\n" give "abc", and the next read starts on the following line. A carriage
// return is removed only if it was stored, so it is already gone from a truncated line.
void readLineBounded(std::istream& in, std::string& line, size_t limit) {
    line.clear();
    std::istream::int_type c;
    while ((c = in.get()) != std::istream::traits_type::eof()) {
        if (c == '\n')
            break;
        if (line.size() < limit)
            line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// ---------------------------------------------------------------- IObject

int IObject::originX() const {
    // Once placed, rect already holds the absolute position. Before that, the offsets are summed
    // up the parent chain: an unplaced parent with propLeft 100 and a child with propLeft 20 give
    // 120.
    if (placed_)
        return rect.left;
    return propLeft + (parent ? parent->originX() : 0);
}

int IObject::originY() const {
    if (placed_)
        return rect.top;
    return propTop + (parent ? parent->originY() : 0);
}

// Arguments are relative to the parent and are turned into screen coordinates; the result is saved
// as designRect and designOutline, which resize scales from.
void IObject::setRect(int left, int top, int width, int height) {
    const int parentLeft = parent ? parent->originX() : 0;
    const int parentTop = parent ? parent->originY() : 0;
    rect.width = width;
    rect.height = height;
    rect.left = left + parentLeft;
    rect.top = top + parentTop;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    // An axis scales only when no center was given (negative); with a center the object keeps its
    // size and moves instead.
    scaleX = centerX < 0;
    scaleY = centerY < 0;
    autoScale = true;
    designRect = rect;
    designOutline = outline;
    placed_ = true;
}

void IObject::resize(int screenWidth, int screenHeight) {
    if (!autoScale)
        return;
    // Ratios against the 1600 by 1200 design size: an 800 wide window gives fx 0.5, so design left
    // 400 and width 200 become 200 and 100.
    const float fx = static_cast<float>(screenWidth) / designWidth;
    const float fy = static_cast<float>(screenHeight) / designHeight;

    if (scaleX) {
        rect.left = static_cast<int>(fx * designRect.left);
        rect.width = static_cast<int>(fx * designRect.width);
        rect.right = rect.left + rect.width;
        // Walks only as many points as both outlines have.
        for (size_t i = 0; i < outline.size() && i < designOutline.size(); ++i)
            outline[i].x = static_cast<float>(static_cast<int>(fx * designOutline[i].x));
    } else {
        // The object shifts so that its center point stays at the same screen fraction: centerX
        // 800 and fx 0.5 give d 400, which moves design left 1000 to 600.
        const int d = centerX - static_cast<int>(centerX * fx);
        rect.left = designRect.left - d;
        rect.right = designRect.right - d;
    }
    if (scaleY) {
        rect.top = static_cast<int>(fy * designRect.top);
        rect.height = static_cast<int>(fy * designRect.height);
        rect.bottom = rect.top + rect.height;
        for (size_t i = 0; i < outline.size() && i < designOutline.size(); ++i)
            outline[i].y = static_cast<float>(static_cast<int>(fy * designOutline[i].y));
    } else {
        const int d = centerY - static_cast<int>(centerY * fy);
        rect.top = designRect.top - d;
        rect.bottom = designRect.bottom - d;
    }
}

// Casts a ray from the point to the right and counts the outline edges it crosses; an odd count
// means inside. Horizontal edges are skipped because they have no single crossing x. An empty
// outline means the whole rectangle counts as a hit.
bool IObject::hitTest(float x, float y) const {
    if (outline.empty())
        return true;
    int crossings = 0;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const IPoint& a = outline[i];
        const IPoint& b = outline[(i + 1) % n];
        const float dy = b.y - a.y;
        if (std::fabs(dy) < 0.001f)
            continue;
        const float xAt = a.x + (y - a.y) * (b.x - a.x) / dy;
        const bool inX = xAt >= std::min(a.x, b.x) && xAt <= std::max(a.x, b.x);
        const bool inY = y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y);
        if (inX && inY && xAt >= x)
            ++crossings;
    }
    return crossings % 2 == 1;
}

// Refused names return false before any match, leaving them to the widget's own handling. Left,
// Top, Width and Height only fill the prop fields; the widget calls setRect after its block. A
// value that does not parse gets a warning and leaves the field as it was, yet the property still
// counts as handled.
bool IObject::loadCommonProperty(PropertyBlock& block, const char* refused) {
    const std::string& p = block.property();
    if (inList(refused, p))
        return false;
    if (p == "Left") {
        block.readInt(propLeft);
    } else if (p == "Top") {
        block.readInt(propTop);
    } else if (p == "Width") {
        block.readInt(propWidth);
    } else if (p == "Height") {
        block.readInt(propHeight);
    } else if (p == "Enable") {
        block.readBool(enabled);
    } else if (p == "Visible") {
        block.readBool(visible);
    } else if (p == "TabStop") {
        block.readBool(tabStop);
    } else if (p == "CenterX") {
        block.readInt(centerX);
    } else if (p == "CenterY") {
        block.readInt(centerY);
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- PropertyBlock

PropertyBlock::PropertyBlock(Interface& screen, IObject& object, const std::string& type,
                             const std::string& name, InterfaceReader& reader, bool allowChildren)
    : screen_(screen), object_(object), type_(type), name_(name), reader_(reader),
      allowChildren_(allowChildren) {}

// Reading past the end of input before "end" throws, which aborts the whole load.
bool PropertyBlock::next() {
    std::istream& in = reader_.in;
    for (;;) {
        std::string word;
        if (!readWordBounded(in, word))
            throw InterfaceError{"input error"};
        if (isComment(word)) {
            skipLine(in);
            ++reader_.line;
            continue;
        }
        if (word == "end")
            return false;
        // A nested object is loaded right away, with this object as its parent, and reading of
        // this block then resumes.
        if (allowChildren_ && word == "object") {
            screen_.loadObject(reader_, &object_);
            ++reader_.line;
            continue;
        }
        property_ = word;
        // Saved before the counter moves on, so that warnings about this value name its own line.
        propertyLine_ = reader_.line;
        std::istream::int_type c;
        // Only spaces and tabs may stand before '=', so the '=' has to be on the same line as the
        // name.
        while ((c = in.peek()) == ' ' || c == '\t')
            in.get();
        if (c != '=') {
            mainLog.writeWarning("%s, line %i\n%s %s: missing '=' in property '%s' (%s, line %i)", __FILE__,
                                 __LINE__, type_.c_str(), name_.c_str(), property_.c_str(),
                                 reader_.path.c_str(), propertyLine_);
            skipLine(in);
            ++reader_.line;
            continue;
        }
        // Drops the '='; the value is the rest of the line, up to maxLine characters.
        in.get();
        readLineBounded(in, value_, maxLine);
        ++reader_.line;
        return true;
    }
}

void PropertyBlock::unknown() {
    mainLog.writeWarning("%s, line %i\n%s %s: unknown property '%s' (%s, line %i)", __FILE__, __LINE__,
                         type_.c_str(), name_.c_str(), property_.c_str(), reader_.path.c_str(),
                         propertyLine_);
}

void PropertyBlock::wrongValue() {
    mainLog.writeWarning("%s, line %i\n%s %s: wrong value of property '%s' (%s, line %i)", __FILE__, __LINE__,
                         type_.c_str(), name_.c_str(), property_.c_str(), reader_.path.c_str(),
                         propertyLine_);
}

// Every integer of these files is a position, a size or a small count in design
// pixels; bounding them here keeps the layout's sums and scalings inside int.
bool PropertyBlock::readInt(int& value) {
    // Only a leading number is needed: "12px" reads as 12. A value that does not parse or lies
    // outside plus or minus the coordinate bound is refused, and the target keeps its old value.
    std::istringstream in(value_);
    int v;
    if (!(in >> v) || v < -limits::maxInterfaceCoordinate || v > limits::maxInterfaceCoordinate) {
        wrongValue();
        return false;
    }
    value = v;
    return true;
}

bool PropertyBlock::readUnsigned(unsigned& value) {
    std::istringstream in(value_);
    // Read as long long so that a minus sign is seen and refused rather than taken into an
    // unsigned.
    long long v;
    if (!(in >> v) || v < 0 || v > static_cast<long long>(UINT_MAX)) {
        wrongValue();
        return false;
    }
    value = static_cast<unsigned>(v);
    return true;
}

namespace {
// Refuses any value that does not parse or is not finite, so NaN and infinity never reach layout
// or colours.
bool readFinite(std::istream& in, float& v) {
    return static_cast<bool>(in >> v) && std::isfinite(v);
}
} // namespace

bool PropertyBlock::readFloat(float& value) {
    std::istringstream in(value_);
    float v;
    if (!readFinite(in, v)) {
        wrongValue();
        return false;
    }
    value = v;
    return true;
}

bool PropertyBlock::readBool(bool& value) {
    std::istringstream in(value_);
    int v;
    // Only 0 or 1 are accepted; "2" or "true" are refused.
    if (!(in >> v) || (v != 0 && v != 1)) {
        wrongValue();
        return false;
    }
    value = v == 1;
    return true;
}

bool PropertyBlock::readColor(GuiColor& value) {
    std::istringstream in(value_);
    GuiColor c;
    // Four numbers in the order r, g, b, a; the colour is written only when all four read.
    if (!readFinite(in, c.r) || !readFinite(in, c.g) || !readFinite(in, c.b) || !readFinite(in, c.a)) {
        wrongValue();
        return false;
    }
    value = c;
    return true;
}

bool PropertyBlock::readPoint(IPoint& value) {
    std::istringstream in(value_);
    IPoint p;
    const float bound = static_cast<float>(limits::maxInterfaceCoordinate);
    if (!readFinite(in, p.x) || !readFinite(in, p.y) || std::fabs(p.x) > bound || std::fabs(p.y) > bound) {
        wrongValue();
        return false;
    }
    value = p;
    return true;
}

// Leading blanks are skipped and the text must open with a quote. It ends at the next quote, so it
// can never hold a quote itself, and anything after the closing one is ignored. "  'Hi' x" gives
// "Hi", and '' gives an empty text.
bool PropertyBlock::readText(std::string& value) {
    size_t i = 0;
    while (i < value_.size() && (value_[i] == ' ' || value_[i] == '\t'))
        ++i;
    if (i >= value_.size() || value_[i] != '\'') {
        wrongValue();
        return false;
    }
    const size_t close = value_.find('\'', i + 1);
    // Counts only the characters between the quotes against maxText.
    if (close == std::string::npos || close - i - 1 > maxText) {
        wrongValue();
        return false;
    }
    value = value_.substr(i + 1, close - i - 1);
    return true;
}

bool PropertyBlock::readWord(std::string& value) {
    std::istringstream in(value_);
    std::string w;
    if (!(in >> w)) {
        wrongValue();
        return false;
    }
    value = w;
    return true;
}

// ---------------------------------------------------------------- Interface

Interface::Interface() {
    // The background is never enabled or a tab stop. It is the first target of focus and hover, so
    // those pointers are never null.
    background.index = 0;
    background.enabled = false;
    background.tabStop = false;
    background.owner = this;
    objects.push_back(&background);
    focused = &background;
    hovered = &background;
}

Interface::~Interface() = default;

// The index is the position in the list, and loadObject matches file entries by that same
// position, so objects must be added in the order the file describes them. The parent stays the
// background until loadObject sets the real one.
void Interface::addObject(IObject* object) {
    if (!object)
        return;
    object->index = static_cast<int>(objects.size());
    object->parent = &background;
    object->owner = this;
    objects.push_back(object);
}

void Interface::registerCallback(const std::string& name, Callback callback) {
    callbacks[name] = std::move(callback);
}

Interface::Callback Interface::findCallback(const std::string& name) {
    return callbacks[name];
}

// Top-level reading stops at the first word that is neither "object" nor a comment; only "end"
// there means success. At end of input the word is empty, which leads to the final error box.
bool Interface::loadInterface(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        errorBox("%s, line %i\nError on loading interface: failed opening for reading (%s)", __FILE__,
                 __LINE__, path.c_str());
        return false;
    }
    InterfaceReader reader(file, path);
    std::string word;
    try {
        for (;;) {
            readWordBounded(file, word);
            if (file.bad()) {
                errorBox("%s, line %i\nError on loading interface: input error (%s, line %u)", __FILE__,
                         __LINE__, path.c_str(), static_cast<unsigned>(reader.line));
                return false;
            }
            if (word == "object") {
                loadObject(reader, &background);
                ++reader.line;
                continue;
            }
            if (isComment(word)) {
                skipLine(file);
                ++reader.line;
                continue;
            }
            break;
        }
    } catch (const InterfaceError& e) {
        errorBox("%s, line %i\nError on loading interface: %s (%s, line %u)", __FILE__, __LINE__,
                 e.text.c_str(), path.c_str(), static_cast<unsigned>(reader.line));
        return false;
    }
    if (word == "end") {
        // Set only on success; the background's left and top stay 0, so it covers the whole
        // window.
        background.rect.right = guiServices().windowWidth();
        background.rect.bottom = guiServices().windowHeight();
        return true;
    }
    errorBox("%s, line %i\nError on loading interface (%s, line %u)", __FILE__, __LINE__, path.c_str(),
             static_cast<unsigned>(reader.line));
    return false;
}

void Interface::loadObject(InterfaceReader& reader, IObject* parent) {
    std::string type, name;
    if (!readWordBounded(reader.in, type) || !readWordBounded(reader.in, name))
        throw InterfaceError{"input error"};
    // The file describes more objects than the screen has added.
    if (reader.next >= objects.size())
        throw InterfaceError{"odd object '" + type + " " + name + "'"};
    IObject* object = objects[reader.next];
    // The type must equal className exactly, such as "Interface::IBackground".
    if (type != object->className())
        throw InterfaceError{"wrong type '" + type + "' of '" + name + "'; maybe should be 'class " +
                             object->className() + "'"};
    ++reader.line;
    // A null parent means the top level, that is, the background.
    object->parent = parent ? parent : &background;
    object->owner = this;
    ++reader.next;
    object->loadProperties(*this, type, name, reader);
}

void Interface::draw() {
    for (IObject* o : objects)
        o->draw();
}

void Interface::update(float dt) {
    // Index loop: an update may not add objects, but stay safe if one does.
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i]->update(dt);
    // Runs after every widget has updated, so hover reflects this frame's rectangles.
    updateHover();
}

// Clears the shown press and the old hover first; the press is shown again only while the pointer
// stays over the pressed object with the button down, so moving off it shows it released. The scan
// runs from the last object down to index 1, so later objects, drawn on top by draw, win.
// Invisible objects are skipped but disabled ones are not, and insets shrink the inclusive bounds.
void Interface::updateHover() {
    GuiServices& s = guiServices();
    if (pressed)
        pressed->pressed = false;
    hovered->pointed = false;
    hovered = &background;
    const int mx = s.mouseX();
    const int my = s.mouseY();
    for (size_t i = objects.size(); i-- > 1;) {
        IObject* o = objects[i];
        if (!o->visible)
            continue;
        const IRect& r = o->rect;
        if (mx < r.left + o->insets.left || mx > r.right - o->insets.right || my < r.top + o->insets.top ||
            my > r.bottom - o->insets.bottom)
            continue;
        // The point is given relative to the rectangle's top left, as hitTest expects.
        if (!o->hitTest(static_cast<float>(mx - r.left), static_cast<float>(my - r.top)))
            continue;
        hovered = o;
        o->pointed = true;
        o->onPointed();
        if (o == pressed && s.leftButton())
            o->pressed = true;
        break;
    }
}

void Interface::lButtonDown() {
    // Where the button went down, not where the last frame saw the pointer:
    // a move and a click can come within one frame on a busy machine.
    updateHover();
    // Focus moves to whatever is under the pointer, even the background or a disabled widget.
    focused->focused = false;
    focused = hovered;
    focused->focused = true;
    pressed = hovered;
    pressed->pressed = true;
}

// A click fires only when the button comes up over the object it went down on. Otherwise focus and
// hover fall back to the background.
void Interface::lButtonUp() {
    updateHover();
    hovered->pressed = false;
    if (pressed)
        pressed->pressed = false;
    if (hovered == pressed) {
        // Cleared before onClick, so the callback sees no press held.
        pressed = nullptr;
        hovered->onClick();
        return;
    }
    focused->focused = false;
    hovered->pointed = false;
    hovered = &background;
    focused = &background;
    pressed = nullptr;
}

void Interface::keyDown(int key) {
    if (key == 67) // 'C'
        guiServices().toggleSystemCursor();
    focused->keyDown(key);
}

void Interface::charInput(unsigned char character) {
    focused->charInput(character);
}

// Objects that setRect never placed, such as the background, have autoScale false and stay as they
// are.
void Interface::resizeObjects(int width, int height) {
    for (IObject* o : objects)
        o->resize(width, height);
}

void Interface::resizeToScreen() {
    resizeObjects(guiServices().windowWidth(), guiServices().windowHeight());
}
