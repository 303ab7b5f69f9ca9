// Windows-1251 is the program's byte encoding for texts (logs, fonts, typed
// characters); the display side (message boxes, fontconfig) speaks UTF-8.
#pragma once

#include <cstdint>
#include <string>

// Unicode code point of a Windows-1251 byte (0 for the one unassigned byte 0x98).
char32_t cp1251ToUnicode(unsigned char byte);
// Windows-1251 byte for a code point, or 0 when it has none.
unsigned char unicodeToCp1251(char32_t code);
std::string cp1251ToUtf8(const std::string& text);
// Undecodable or unmappable characters become '?'.
std::string utf8ToCp1251(const std::string& text);
