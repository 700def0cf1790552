#pragma once
// The one string-to-integer conversion of the program: decimal digits with an
// optional sign, within the signed 32-bit range; no blanks, no hexadecimal.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The conversion error; its message names the text that failed.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// True and the value when text is a whole number in the signed 32-bit range.
bool TryStrToInt(std::string_view text, int32_t& value) noexcept;

// As TryStrToInt, but throws EConvertError("'text' is not a valid integer value").
int32_t StrToInt(std::string_view text);
