/*
 * Turns each SDL event into zero or more window messages appended to the caller's queue, so
 * nothing above the platform layer sees SDL. translateEvent dispatches by event type, hands window
 * events to translateWindowEvent, and packs positions and codes into wParam and lParam as
 * windowmessages.h lays out. Timer ticks arrive as a user event type registered once, at first
 * use.
 */
#include "platform/events.h"

#include "base/text1251.h"
#include "platform/keymap.h"

Uint32 timerEventType() {
    static Uint32 type = SDL_RegisterEvents(1);
    return type;
}

namespace {
void push(std::deque<WindowMessage>& out, unsigned msg, std::uintptr_t w = 0, std::intptr_t l = 0) {
    WindowMessage m;
    m.message = msg;
    m.wParam = w;
    m.lParam = l;
    out.push_back(m);
}

void translateWindowEvent(const SDL_WindowEvent& e, std::deque<WindowMessage>& out) {
    switch (e.event) {
    case SDL_WINDOWEVENT_MOVED:
        // makeLParam keeps the low 16 bits of each value, so a window at x = -5 arrives with low
        // word 0xFFFB.
        push(out, WM_MOVE, 0, makeLParam(e.data1, e.data2));
        break;
    // SIZE_CHANGED also fires for sizes the program sets itself, so setWindowClientSize's resize
    // comes back as WM_SIZE.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        push(out, WM_SIZE, 0, makeLParam(e.data1, e.data2));
        break;
    // Shown counts as activation: without a window manager no focus event may come.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        push(out, WM_ACTIVATE, makeWParam(WA_ACTIVE, 0));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        push(out, WM_ACTIVATE, makeWParam(WA_INACTIVE, 0));
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        // The high word 1 is the minimised flag.
        push(out, WM_ACTIVATE, makeWParam(WA_INACTIVE, 1));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        push(out, WM_CLOSE);
        break;
    default:
        break;
    }
}
} // namespace

void translateEvent(const SDL_Event& e, std::deque<WindowMessage>& out) {
    // The registered type is known only at run time, so it cannot be a case label below.
    if (e.type == timerEventType()) {
        push(out, WM_TIMER, static_cast<std::uintptr_t>(e.user.code));
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        push(out, WM_CLOSE);
        break; // signals end the game as a close would
    case SDL_WINDOWEVENT:
        translateWindowEvent(e.window, out);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int vk = virtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
        // A key with no virtual-key code produces no message at all.
        if (vk == 0)
            break;
        bool down = e.type == SDL_KEYDOWN;
        push(out, down ? WM_KEYDOWN : WM_KEYUP, static_cast<std::uintptr_t>(vk));
        // Text input carries no control characters, so a press adds its own WM_CHAR for them; a
        // release adds none.
        int ch = down ? controlCharForKey(vk) : 0;
        if (ch)
            push(out, WM_CHAR, static_cast<std::uintptr_t>(ch));
        break;
    }
    case SDL_TEXTINPUT: {
        std::string bytes = utf8ToCp1251(e.text.text);
        // Casting through unsigned char keeps bytes above 127 positive in wParam.
        for (unsigned char c : bytes)
            push(out, WM_CHAR, c);
        break;
    }
    case SDL_MOUSEMOTION:
        push(out, WM_MOUSEMOVE, 0, makeLParam(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        std::intptr_t pos = makeLParam(e.button.x, e.button.y);
        // Buttons other than left and right are dropped.
        if (e.button.button == SDL_BUTTON_LEFT)
            push(out, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, pos);
        else if (e.button.button == SDL_BUTTON_RIGHT)
            push(out, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, pos);
        break;
    }
    default:
        break;
    }
}
