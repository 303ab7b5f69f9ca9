/*
 * Checks how translateEvent turns SDL events into Windows-style messages. Each test builds an
 * SDL_Event by hand, passes it through translate and compares the message codes with wParam and
 * lParam. Keys are table driven through the KeyCodes suite. The other tests cover the extra
 * character sent by control keys, text input recoded to Windows-1251, the mouse, window state,
 * quit and the timer event.
 */
#include "platform/events.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {

// Collects what translateEvent puts into a fresh deque as a vector, so tests can index it and
// check its size; an event with no counterpart gives an empty vector.
std::vector<WindowMessage> translate(const SDL_Event& e) {
    std::deque<WindowMessage> out;
    translateEvent(e, out);
    return std::vector<WindowMessage>(out.begin(), out.end());
}

SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    return e;
}

struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int vk;
};

// GoogleTest prints a failing parameter through PrintTo; printing the name replaces an unreadable
// byte dump.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyCodes : public ::testing::TestWithParam<KeyCase> {};

// Key-down is only checked for being non-empty because keys such as Return and Escape add a
// WM_CHAR after the WM_KEYDOWN; key-up must give exactly one message.
TEST_P(KeyCodes, DownAndUpCarryTheVirtualKey) {
    const KeyCase& c = GetParam();
    auto down = translate(key(SDL_KEYDOWN, c.sym, c.scancode));
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down[0].message, WM_KEYDOWN);
    EXPECT_EQ(down[0].wParam, static_cast<std::uintptr_t>(c.vk));
    auto up = translate(key(SDL_KEYUP, c.sym, c.scancode));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].message, WM_KEYUP);
    EXPECT_EQ(up[0].wParam, static_cast<std::uintptr_t>(c.vk));
}

// Both Enter keys expect 13 and both Shift keys 16, so side and keypad don't change the code. In
// the last two rows, 0x0444 on the A key gives 65, following the scancode, while a on the Q key
// also gives 65, following the keycode.
const KeyCase keyCases[] = {
    {"LetterA", SDLK_a, SDL_SCANCODE_A, 65},
    {"LetterZ", SDLK_z, SDL_SCANCODE_Z, 90},
    {"Digit1", SDLK_1, SDL_SCANCODE_1, 49},
    {"Digit0", SDLK_0, SDL_SCANCODE_0, 48},
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
    {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
    {"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
    {"LeftShift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
    {"RightShift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16},
    {"RightControl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, 38},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
    {"KeyLeftOfOne", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, 112},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, 123},
    {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
    {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 36},
    {"End", SDLK_END, SDL_SCANCODE_END, 35},
    {"Keypad5", SDLK_KP_5, SDL_SCANCODE_KP_5, 101},
    {"Keypad0", SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
    // A Cyrillic layout reports the letter's own code; the key's place decides.
    {"CyrillicEfOnTheAKey", 0x0444, SDL_SCANCODE_A, 65},
    {"AzertyAOnTheQKey", SDLK_a, SDL_SCANCODE_Q, 65},
};

// Each instance is named after its row, such as Cases/KeyCodes.DownAndUpCarryTheVirtualKey/Escape,
// so row names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, KeyCodes, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) {
                             return std::string(i.param.name);
                         });

// Each of these four control keys must give two messages on key-down, the WM_KEYDOWN and then a
// WM_CHAR with the control character, Tab giving 9.
TEST(Events, ControlKeysAlsoSendTheirCharacterOnKeyDown) {
    for (auto [sym, sc, code] :
         {std::tuple{SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8}, std::tuple{SDLK_TAB, SDL_SCANCODE_TAB, 9},
          std::tuple{SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
          std::tuple{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27}}) {
        auto m = translate(key(SDL_KEYDOWN, sym, sc));
        ASSERT_EQ(m.size(), 2u) << code;
        EXPECT_EQ(m[1].message, WM_CHAR);
        EXPECT_EQ(m[1].wParam, static_cast<std::uintptr_t>(code));
    }
    // A letter key gives only its WM_KEYDOWN, so letters are not typed twice alongside
    // SDL_TEXTINPUT.
    auto letter = translate(key(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q));
    EXPECT_EQ(letter.size(), 1u) << "letters come as text input, not from the key";
}

TEST(Events, UnknownKeysSendNothing) {
    EXPECT_TRUE(translate(key(SDL_KEYDOWN, SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY)).empty());
}

// Each UTF-8 character becomes one WM_CHAR whatever its byte length, so the nine bytes give four
// messages.
TEST(Events, TextInputArrivesAsWindows1251Bytes) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "\xd0\x96x\xe2\x82\xac\xe2\x98\x83"); // Zhe, x, euro sign, snowman
    auto m = translate(e);
    ASSERT_EQ(m.size(), 4u);
    for (const WindowMessage& c : m)
        EXPECT_EQ(c.message, WM_CHAR);
    EXPECT_EQ(m[0].wParam, 0xC6u);
    EXPECT_EQ(m[1].wParam, static_cast<std::uintptr_t>('x'));
    EXPECT_EQ(m[2].wParam, 0x88u);
    EXPECT_EQ(m[3].wParam, static_cast<std::uintptr_t>('?')) << "a character 1251 lacks";
}

// x goes into the low 16 bits of lParam and y into the high 16 bits, so 300 and 200 read back
// unchanged.
TEST(Events, MousePositionPackedAsUnsignedHalves) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 300;
    e.motion.y = 200;
    auto m = translate(e);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(loWord(static_cast<std::uintptr_t>(m[0].lParam)), 300u);
    EXPECT_EQ(hiWord(static_cast<std::uintptr_t>(m[0].lParam)), 200u);
    // A negative coordinate keeps just its low 16 bits: -1 reads back as 0xFFFF, not 0.
    e.motion.x = -1;
    m = translate(e);
    EXPECT_EQ(loWord(static_cast<std::uintptr_t>(m[0].lParam)), 0xFFFFu);
}

TEST(Events, MouseButtons) {
    struct {
        Uint32 type;
        Uint8 button;
        unsigned expected;
    } cases[] = {
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, WM_LBUTTONDOWN},
        {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, WM_LBUTTONUP},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, WM_RBUTTONDOWN},
        {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, WM_RBUTTONUP},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0},
    };
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = c.type;
        e.button.button = c.button;
        auto m = translate(e);
        if (c.expected == 0) {
            EXPECT_TRUE(m.empty());
        } else {
            ASSERT_EQ(m.size(), 1u);
            EXPECT_EQ(m[0].message, c.expected);
        }
    }
}

// Showing, focusing and restoring give an active WM_ACTIVATE; losing focus differs from minimizing
// or hiding only in makeWParam's second argument, 0 against 1. Size and move pack data1 and data2
// into lParam.
TEST(Events, WindowEventsBecomeWindowMessages) {
    struct {
        Uint8 event;
        int d1, d2;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    } cases[] = {
        {SDL_WINDOWEVENT_SHOWN, 0, 0, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), 0},
        {SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), 0},
        {SDL_WINDOWEVENT_RESTORED, 0, 0, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0), 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0), 0},
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0, WM_ACTIVATE, makeWParam(WA_INACTIVE, 1), 0},
        {SDL_WINDOWEVENT_HIDDEN, 0, 0, WM_ACTIVATE, makeWParam(WA_INACTIVE, 1), 0},
        {SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 600, WM_SIZE, 0, makeLParam(1024, 600)},
        {SDL_WINDOWEVENT_MOVED, 10, 20, WM_MOVE, 0, makeLParam(10, 20)},
        {SDL_WINDOWEVENT_CLOSE, 0, 0, WM_CLOSE, 0, 0},
    };
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = c.event;
        e.window.data1 = c.d1;
        e.window.data2 = c.d2;
        auto m = translate(e);
        ASSERT_EQ(m.size(), 1u) << int(c.event);
        EXPECT_EQ(m[0].message, c.message) << int(c.event);
        EXPECT_EQ(m[0].wParam, c.wParam) << int(c.event);
        EXPECT_EQ(m[0].lParam, c.lParam) << int(c.event);
    }
}

TEST(Events, QuitAndTimer) {
    SDL_Event q{};
    q.type = SDL_QUIT;
    auto m = translate(q);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, WM_CLOSE) << "a signal closes the game as the window's close button does";

    // The timer type comes from timerEventType rather than a fixed SDL constant, and the user code
    // passes through unchanged as wParam.
    SDL_Event t{};
    t.type = timerEventType();
    t.user.code = 1;
    m = translate(t);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, WM_TIMER);
    EXPECT_EQ(m[0].wParam, 1u);
}

} // namespace
