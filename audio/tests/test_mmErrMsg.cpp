/*
 * Checks MMErrorText, which turns a multimedia result code into fixed English text: some codes
 * share one text, a code with high bits set reads as its low part, and codes with no text of their
 * own get the default message.
 */
#include <gtest/gtest.h>

#include "mmErrMsg.h"

TEST(MMErrorText, KnownAndUnknownCodes) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0, "no error"},
        {1, "unspecified error"},
        {2, "device ID out of range"},
        {4, "device already allocated"},
        {7, " memory allocation error"},  // leading blank kept
        {11, "invalid parameter passed"},
        {32, "unsupported wave format"},
        {33, "still something playing"},
        {65, "still something playing"},
        {34, "header not prepared"},
        {64, "header not prepared"},
        {97, "request not completed"},
        {166, "request not completed"},
        {266, "file is unbuffered"},
        {0x10004, "device already allocated"},  // only the low 16 bits count
    };
    // Streaming the code into the failure message names the case that failed, since the texts
    // alone repeat.
    for (const Case& c : cases) EXPECT_STREQ(MMErrorText(c.code), c.text) << c.code;
}

TEST(MMErrorText, GapsGetTheDefaultText) {
    // These codes fall between or past the known ones; 0xFFFF is the largest value the low 16 bits
    // can take.
    for (uint32_t code : {12u, 36u, 96u, 256u, 267u, 0xFFFFu})
        EXPECT_STREQ(MMErrorText(code), "invalid parameter passed to error translation routine!") << code;
}
