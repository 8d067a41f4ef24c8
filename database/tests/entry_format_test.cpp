// The entry display format's check: what reads as markup is valid, what
// does not is invalid, and the check never answers with a remark.
#include "database/entry_format.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

// Parses short format texts with EntryFormat and compares the answer code with the expected one,
// using a new format object for each text, then does the same for one text that holds each of the
// 256 byte values.
struct FormatCase {
    const char* text;
    int32_t answer;
};

// "</f><f>" has as many closing as opening tags and is still invalid, so order counts;
// "<b><i>x</b></i>" fails because the innermost open tag must close first.
const FormatCase FORMAT_CASES[] = {
    {"", ENTRY_FORMAT_VALID},
    {"$orth", ENTRY_FORMAT_VALID},
    {"<b>$orth</b> ($gramgrp)", ENTRY_FORMAT_VALID},
    {"<b><i>$orth</i></b><br/>$short", ENTRY_FORMAT_VALID},
    {"<span class=\"x\">a</span> &amp; <span>b</span>", ENTRY_FORMAT_VALID},
    {"<b>$orth", ENTRY_FORMAT_INVALID},
    {"$orth</b>", ENTRY_FORMAT_INVALID},
    {"<b>x</i></b>", ENTRY_FORMAT_INVALID},
    {"<b><i>x</b></i>", ENTRY_FORMAT_INVALID},
    {"<b x=1>y</b>", ENTRY_FORMAT_INVALID},
    {"<b x=\"1\" x=\"2\">y</b>", ENTRY_FORMAT_INVALID},
    {"a & b", ENTRY_FORMAT_INVALID},
    {"<b x=\"1>y</b>", ENTRY_FORMAT_INVALID},
    {"<", ENTRY_FORMAT_INVALID},
    {"</f><f>", ENTRY_FORMAT_INVALID},
};

TEST(EntryFormat, ValidWhenTheTextReadsAsMarkup)
{
    for (const FormatCase& c : FORMAT_CASES) {
        String text(c.text, CODEPAGE_UTF8);
        EntryFormat format;
        EXPECT_EQ(format.parse(text), c.answer) << c.text;
    }
}

TEST(EntryFormat, UnreadableBytesAreInvalidAndNothingAnswersWithARemark)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    String text;
    // The length is passed explicitly because byte 0 comes first: read as a C string, the text
    // would stop there and none of the other bytes would reach parse.
    text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF8);
    EntryFormat format;
    int32_t answer = format.parse(text);
    EXPECT_NE(answer, ENTRY_FORMAT_REMARK);
    EXPECT_EQ(answer, ENTRY_FORMAT_INVALID);
}

} // namespace
} // namespace quil
