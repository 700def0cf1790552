/*
 * Checks TryStrToInt against a table of texts: only an optional sign followed by decimal digits
 * within the int32 range is accepted, and a rejected text must leave the output variable as it
 * was. StrToInt must throw EConvertError with the text quoted in its message.
 */
#include <gtest/gtest.h>

#include "IntConv.h"

TEST(StrToInt, AcceptsSignedDecimalWithin32Bits) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"40", true, 40},
        {"-1", true, -1},
        {"+7", true, 7},
        {"0005", true, 5},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"x", false, 0},
        {"1.5", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"$10", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        // 12345 is a sentinel that no case expects, so any write made by a failed parse shows up.
        int32_t v = 12345;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 12345) << "value touched for " << c.text;
    }
}

TEST(StrToInt, ErrorNamesTheText) {
    try {
        StrToInt("x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
}
