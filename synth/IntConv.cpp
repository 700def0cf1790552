/*
 * Converts decimal text to a signed 32-bit integer. TryStrToInt reports failure by its result and
 * leaves value untouched. StrToInt wraps it, turning a failure into an EConvertError that quotes
 * the text.
 */
#include "IntConv.h"

bool TryStrToInt(std::string_view text, int32_t& value) noexcept {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text and a lone sign are both rejected.
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL) return false;  // beyond either bound
    }
    if (negative) v = -v;
    // Only +2147483648 fails here, while -2147483648 becomes INT32_MIN.
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) {
        // Built piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(...) once inlined.
        std::string message = "'";
        message.append(text);
        message += "' is not a valid integer value";
        throw EConvertError(message);
    }
    return v;
}
