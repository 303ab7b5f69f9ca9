// What a login name, a password and a chat line may be.
#pragma once

#include <string>

// 1-24 bytes of letters, digits, '_', '-', '.'.
bool validLoginName(const std::string& name);
// 1-128 bytes.
bool validPassword(const std::string& password);
// Empty when the line may be sent, else why not.
std::string chatRefusal(const std::string& text, size_t maxBytes);
// The key under which names are unique: ASCII lower case.
std::string nameKey(const std::string& name);
