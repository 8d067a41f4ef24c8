// The language detector on small files that show each rule: CJK ranges in
// UTF-16, stop words outside tags, ties, case in Windows-1252, the cut.
#include "publish/package/language_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "publish/package/tests/package_fixture.h"

namespace quil {
namespace {

// Each test writes bytes to a file and asks the detector for a language identifier, so the
// byte-order mark, the encoding and the reading of the file all take part in the answer. The
// helpers build the samples: UTF-16 text in either byte order, runs of consecutive characters and
// repeated words. An answer of 0 stands for a file that could not be read, and 255 for one that
// gave no decision.
class LanguageOfFiles : public test::PackageFolder {
protected:
    uint16_t detect(const std::string& bytes)
    {
        return LanguageDetector::detect_file_language(test::path_string(write("text.txt", bytes)));
    }
    static std::string utf16_file(const std::u16string& units, bool big_endian = false)
    {
        std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : units) {
            char lo = char(u & 0xFF), hi = char(u >> 8);
            // The braces make a string of exactly two bytes, so a zero byte is kept.
            out += big_endian ? std::string {hi, lo} : std::string {lo, hi};
        }
        return out;
    }
    static std::u16string repeated(char16_t first, int n)
    {
        std::u16string s;
        for (int i = 0; i < n; ++i)
            s.push_back(char16_t(first + i));
        return s;
    }
    static std::string words(const std::string& word, int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += word + " ";
        return s;
    }
};

TEST_F(LanguageOfFiles, FilesThatCannotBeReadOrSayNothing)
{
    EXPECT_EQ(
        LanguageDetector::detect_file_language(test::path_string(folder() / "missing.txt")), 0);
    // An empty file was read, so it gives 255 and not 0.
    EXPECT_EQ(detect(""), 255);
    EXPECT_EQ(detect("12345 67890 !!!"), 255);
}

TEST_F(LanguageOfFiles, EastAsianRangesDecide)
{
    EXPECT_EQ(detect(utf16_file(repeated(0x3041, 30))), LANGUAGE_JAPANESE);
    EXPECT_EQ(detect(utf16_file(repeated(0xAC00, 30))), LANGUAGE_KOREAN);
    EXPECT_EQ(detect(utf16_file(repeated(0x4E00, 30))), LANGUAGE_CHINESE);
    // The run from 0x3105 to 0x3122 is Bopomofo, and the big-endian mark has to be obeyed to see
    // it.
    EXPECT_EQ(detect(utf16_file(repeated(0x3105, 30), true)), LANGUAGE_CHINESE_TAIWAN);
    EXPECT_EQ(detect(utf16_file(repeated(0x4E00, 20))), 255) << "too few to decide";
    std::string utf8 = "\xEF\xBB\xBF";
    for (int i = 0; i < 30; ++i)
        utf8 += "\xE3\x81\x82"; // hiragana a
    EXPECT_EQ(detect(utf8), LANGUAGE_JAPANESE);
}

TEST_F(LanguageOfFiles, StopWordsCountOutsideTagsOnly)
{
    EXPECT_EQ(detect(words("and the", 30)), LANGUAGE_ENGLISH);
    EXPECT_EQ(detect("and egli"), LANGUAGE_ITALIAN) << "a tie goes to the higher identifier";
    EXPECT_EQ(detect("<p title=\"and and and\">" + words("egli", 3) + "</p>"), LANGUAGE_ITALIAN);
    // Byte C0 has to be lowered to E0 by the rules of Windows-1252; plain ASCII lowering would
    // leave it unmatched and the single "of" would win.
    EXPECT_EQ(detect(words("\xC0", 5) + " of"), LANGUAGE_FRENCH)
        << "capital A grave is French a grave";
    EXPECT_EQ(detect(words("w\xFCrde ist", 4)), LANGUAGE_GERMAN);
    EXPECT_EQ(detect(words("porque pero", 4)), LANGUAGE_SPANISH);
    std::string utf8 = "\xEF\xBB\xBF" + words("\xC3\xA9t\xC3\xA9 qui", 4);
    EXPECT_EQ(detect(utf8), LANGUAGE_FRENCH);
}

TEST_F(LanguageOfFiles, OnlyTheFirst300KbAreJudged)
{
    std::string text = words("xyz", 80000);
    ASSERT_GT(text.size(), LANGUAGE_SAMPLE_BYTES);
    // The filler now ends exactly at the limit, so words added after it start at the first byte
    // that is not judged.
    text.resize(LANGUAGE_SAMPLE_BYTES, ' ');
    EXPECT_EQ(detect(text + words("the and of", 100)), 255);
    // The same filler does not hide stop words that come before it.
    EXPECT_EQ(detect(words("and of", 10) + text), LANGUAGE_ENGLISH);
}

TEST(StopWords, TheTableHoldsEachWordOnce)
{
    ByteStringMap map;
    LanguageDetector::fill_stop_words(map);
    EXPECT_EQ(map.lookup("le", 2, 0), LANGUAGE_FRENCH);
    // The table holds its words in Windows-1252, with one byte for the accented letter.
    EXPECT_EQ(map.lookup("pi\xFA", 3, 0), LANGUAGE_ITALIAN);
    EXPECT_EQ(map.lookup("the", 3, 0), 0u);
}

} // namespace
} // namespace quil
