#pragma once
// Text of settings and parameter files: UTF-8 inside the program; files made
// on Windows hold Windows-1251 (Cyrillic) text instead.
#include <string>
#include <string_view>

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Windows-1251 bytes converted to UTF-8.
std::string Cp1251ToUtf8(std::string_view bytes);

// The bytes as UTF-8 text: unchanged when they are valid UTF-8, otherwise
// read as Windows-1251.
std::string DecodeText(std::string_view bytes);
