// Windows virtual-key codes: the key numbers the whole game uses. Only the
// platform layer knows how SDL names keys; it translates to these.
#pragma once

constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18; // Alt
constexpr int VK_PAUSE = 19;
constexpr int VK_CAPITAL = 20;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33; // Page Up
constexpr int VK_NEXT = 34;  // Page Down
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
// '0'..'9' are 48..57 and 'A'..'Z' are 65..90, the ASCII codes of the characters.
constexpr int VK_0 = '0';
constexpr int VK_9 = '9';
constexpr int VK_A = 'A';
constexpr int VK_Z = 'Z';
constexpr int VK_NUMPAD0 = 96; // ..VK_NUMPAD9 = 105
constexpr int VK_MULTIPLY = 106;
constexpr int VK_ADD = 107;
constexpr int VK_SUBTRACT = 109;
constexpr int VK_DECIMAL = 110;
constexpr int VK_DIVIDE = 111;
constexpr int VK_F1 = 112; // ..VK_F12 = 123
constexpr int VK_F2 = 113;
constexpr int VK_F3 = 114;
constexpr int VK_F4 = 115;
constexpr int VK_F5 = 116;
constexpr int VK_F6 = 117;
constexpr int VK_F7 = 118;
constexpr int VK_F8 = 119;
constexpr int VK_F9 = 120;
constexpr int VK_F10 = 121;
constexpr int VK_F11 = 122;
constexpr int VK_F12 = 123;
constexpr int VK_NUMLOCK = 144;
constexpr int VK_SCROLL = 145;
constexpr int VK_OEM_1 = 186;      // ;:
constexpr int VK_OEM_PLUS = 187;   // =+
constexpr int VK_OEM_COMMA = 188;  // ,<
constexpr int VK_OEM_MINUS = 189;  // -_
constexpr int VK_OEM_PERIOD = 190; // .>
constexpr int VK_OEM_2 = 191;      // /?
constexpr int VK_OEM_3 = 192;      // `~, the key left of 1
constexpr int VK_OEM_4 = 219;      // [{
constexpr int VK_OEM_5 = 220;      // \|
constexpr int VK_OEM_6 = 221;      // ]}
constexpr int VK_OEM_7 = 222;      // '"
