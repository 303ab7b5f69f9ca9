// SDL key numbers to Windows virtual-key codes.
#pragma once

// keycode is an SDL_Keycode, scancode an SDL_Scancode; 0 when the key has no
// virtual-key code the game knows.
int virtualKeyFromSdl(int keycode, int scancode);
// The character a key produces besides text input: backspace, tab, return and
// escape send their control codes; 0 for any other key.
int controlCharForKey(int virtualKey);
