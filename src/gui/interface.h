// Screens made of widgets: the Interface with its input dispatch, the IObject base
// of every widget, and the loader of interface description files.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/limits.h"
#include "gui/textitem.h"

class Interface;
class PropertyBlock;

// The loader's input: the stream, its path for messages, the line counter and the
// position in the screen's object list of the next object the file describes.
struct InterfaceReader {
    InterfaceReader(std::istream& in, std::string path) : in(in), path(std::move(path)) {}
    std::istream& in;
    std::string path;
    int line = 1;
    size_t next = 1; // objects[0] is the background
};

// A load failure; the text goes into the "Error on loading interface" message.
struct InterfaceError {
    std::string text;
};

struct IRect {
    int top = 0, left = 0, right = 0, bottom = 0, width = 0, height = 0;
};

struct IInsets {
    int left = 0, right = 0, top = 0, bottom = 0;
};

struct IPoint {
    float x = 0, y = 0;
};

// Design resolution the description files are written for.
constexpr int designWidth = 1600;
constexpr int designHeight = 1200;

class IObject {
public:
    IObject() = default;
    virtual ~IObject() = default;
    IObject(const IObject&) = delete;
    IObject& operator=(const IObject&) = delete;

    virtual void onPointed() {}
    virtual void onClick() {}
    virtual void onDoubleClick() {}
    virtual void charInput(unsigned char) {}
    virtual void keyDown(int) {}
    virtual void resize(int screenWidth, int screenHeight);
    virtual void loadProperties(Interface& screen, const std::string& type, const std::string& name,
                                InterfaceReader& reader) = 0;
    virtual void draw() = 0;
    virtual void update(float) {}

    // The class name the description file must give for this object.
    virtual const char* className() const = 0;

    void setRect(int left, int top, int width, int height);
    // x, y relative to the object's top left.
    bool hitTest(float x, float y) const;
    // The screen position of this object's origin while its block is still being
    // read (children are placed relative to it).
    int originX() const;
    int originY() const;

    bool enabled = false;
    bool tabStop = false;
    bool visible = true;
    bool pressed = false; // shown pressed
    bool pointed = false; // mouse over it
    bool tagged = false;  // shown selected by game code
    IInsets insets;
    std::vector<IPoint> outline;
    std::vector<IPoint> designOutline;
    IRect designRect;
    IRect rect;
    int centerX = -1; // negative: not given
    int centerY = -1;
    bool scaleX = false;
    bool scaleY = false;
    bool autoScale = false;
    int index = -1;
    bool focused = false;
    IObject* parent = nullptr;
    Interface* owner = nullptr;

protected:
    // Handles the properties every widget accepts; false when the name is not one.
    // Widgets that refuse some of them pass the ones they refuse in `refused`.
    bool loadCommonProperty(PropertyBlock& block, const char* refused = "");
    // Values of Left/Top/Width/Height as read, for setRect after the block.
    int propLeft = 0, propTop = 0, propWidth = 0, propHeight = 0;

private:
    bool placed_ = false; // setRect has run
};

class Interface {
public:
    using Callback = std::function<void(Interface&)>;

    // Element 0 of every screen: the empty space behind the widgets.
    class IBackground : public IObject {
    public:
        void loadProperties(Interface&, const std::string&, const std::string&, InterfaceReader&) override {}
        void draw() override {}
        const char* className() const override { return "Interface::IBackground"; }
    };

    Interface();
    virtual ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    virtual void lButtonDown();
    virtual void lButtonUp();
    virtual void rButtonDown() {}
    virtual void rButtonUp() {}
    virtual void keyDown(int key);
    virtual void keyUp(int) {}
    virtual void update(float dt);

    void addObject(IObject* object);
    bool loadInterface(const std::string& path);
    // Reads "Type Name" and the object's block; throws InterfaceError.
    void loadObject(InterfaceReader& reader, IObject* parent);
    void draw();
    void updateHover();
    void charInput(unsigned char character);
    void mouseMove() {}
    void resizeObjects(int width, int height);
    void resizeToScreen();

    void registerCallback(const std::string& name, Callback callback);
    // The callback registered under the name; an empty function when none is
    // (the name is then entered with no function).
    Callback findCallback(const std::string& name);

    std::unordered_map<std::string, Callback> callbacks;
    std::vector<IObject*> objects;
    IBackground background;
    IObject* focused = nullptr;
    IObject* hovered = nullptr;
    IObject* pressed = nullptr;
};

// One property block of a widget in a description file. next() reads lines until
// a "Property = Value" line (true) or the block's "end" (false); comments, nested
// objects (where allowed) and lines without "=" are handled inside. The value
// readers warn about a value that does not parse and return false; integers and
// point coordinates beyond limits::maxInterfaceCoordinate are refused the same way.
class PropertyBlock {
public:
    PropertyBlock(Interface& screen, IObject& object, const std::string& type, const std::string& name,
                  InterfaceReader& reader, bool allowChildren = false);

    bool next();
    const std::string& property() const { return property_; }
    const std::string& type() const { return type_; }
    const std::string& name() const { return name_; }
    InterfaceReader& reader() { return reader_; }

    bool readInt(int& value);
    bool readUnsigned(unsigned& value);
    bool readFloat(float& value);
    bool readBool(bool& value);
    bool readColor(GuiColor& value);
    bool readPoint(IPoint& value);
    // A text between single quotes, at most 511 characters.
    bool readText(std::string& value);
    // One word (white space ends it).
    bool readWord(std::string& value);

    void unknown();
    void wrongValue();

    static constexpr size_t maxText = limits::maxInterfaceText;

private:
    Interface& screen_;
    IObject& object_;
    const std::string& type_;
    const std::string& name_;
    InterfaceReader& reader_;
    bool allowChildren_;
    std::string property_;
    std::string value_;
    int propertyLine_ = 0;
};

// Reads a line of at most `limit` characters (the rest of a longer line is dropped);
// a carriage return before the line feed is not part of it.
void readLineBounded(std::istream& in, std::string& line, size_t limit);
