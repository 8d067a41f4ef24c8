// The plain text content document: the markup it makes of plain text
// (words, single and further blanks, tab stops, line ends, control
// characters, long and East Asian runs), its columns, and its state block
// saved and taken up again by a second reader.
#include "core/containers/byte_stream.h"
#include "layout/page_formatter.h"
#include "layout/plain_text_document.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;
using test::to_u16;

// "<1>" and "</1>" for the document element, "<2>" and "</2>" for the
// paragraph, "<br>" for a line break, "_" for a space, "[text]" for text.
std::string describe(PlainTextDocument& doc, int32_t kind)
{
    // The kind decides which accessor holds the details: token_text() for text, tag_info() for
    // tags. A kind not named here prints as "?", so an unexpected token shows up as a mismatch in
    // the compared lists.
    switch (kind) {
    case CONTENT_TEXT: {
        std::u16string t = to_u16(doc.token_text());
        return "[" + test::utf8_of(t.data(), t.size()) + "]";
    }
    case CONTENT_SPACE:
        return "_";
    case CONTENT_TAG: {
        bool end = false;
        bool empty = false;
        uint32_t code = doc.tag_info(end, empty);
        // Both conditions count: a line break code not flagged as empty prints as an ordinary
        // numbered tag, and the comparison with "<br>" then fails.
        if (code == PlainTextDocument::LINE_BREAK_ELEMENT && empty)
            return "<br>";
        return std::string(end ? "</" : "<") + std::to_string(code) + ">";
    }
    default:
        return "?";
    }
}

// Reads to the end or until limit tokens are out, whichever comes first. The limit is checked
// before next_token(), so a limit of 4 takes four tokens and leaves the fifth unread, and 0 leaves
// the reader untouched. The tests that cut a document in two depend on this.
std::vector<std::string> tokens(PlainTextDocument& doc, uint32_t limit = 100000)
{
    std::vector<std::string> out;
    for (uint32_t n = 0; n < limit; ++n) {
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        out.push_back(describe(doc, kind));
    }
    return out;
}

std::vector<std::string> body(std::vector<std::string> inner)
{
    std::vector<std::string> out {"<1>", "<2>"};
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back("</2>");
    out.push_back("</1>");
    return out;
}

TEST(PlainTextDocument, TheMarkupOfPlainText)
{
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::string> inner;
    };
    // A run of n blanks is expected as n - 1 of them in a text token, then one space token; a tab
    // counts as the blanks up to the next multiple of 8. After "ab" the column is 2, so one tab
    // makes 6 blanks (5 and 1) and two make 14 (13 and 1). From column 7 one blank is left, so
    // there is no text part. Long words break after 30 letters, and a dropped control character
    // still ends the text token before it. The NUL case gives its length because the literal would
    // otherwise stop at the NUL.
    const Case cases[] = {
        {"empty", u"", {}},
        {"two words", u"one two", {"[one]", "_", "[two]"}},
        {"three spaces", u"a   b", {"[a]", "[  ]", "_", "[b]"}},
        {"a tab", u"ab\tc", {"[ab]", "[     ]", "_", "[c]"}},
        {"two tabs", u"ab\t\tc", {"[ab]", "[             ]", "_", "[c]"}},
        {"a tab at a stop", u"abcdefg\tc", {"[abcdefg]", "_", "[c]"}},
        {"40 letters", std::u16string(40, u'x'),
            {"[" + std::string(30, 'x') + "]", "[" + std::string(10, 'x') + "]"}},
        {"CR LF", u"a\r\nb", {"[a]", "<br>", "[b]"}},
        {"LF CR", u"a\n\rb", {"[a]", "<br>", "[b]"}},
        {"CR CR", u"a\r\rb", {"[a]", "<br>", "<br>", "[b]"}},
        {"a bell", u"a\u0007b", {"[a]", "[b]"}},
        {"a NUL", std::u16string(u"a\0b", 3), {"[a]", "[b]"}},
        {"East Asian", u"\u4E00\u4E8Cx", {"[\xE4\xB8\x80]", "[\xE4\xBA\x8C]", "[x]"}},
    };
    for (const Case& c : cases) {
        MemorySource source(c.text, 3);
        PlainTextDocument doc;
        doc.attach(&source, 0);
        doc.seek(0, false);
        EXPECT_EQ(tokens(doc), body(c.inner)) << c.what;
        // tokens() has already taken one CONTENT_END; asking again must give the end once more.
        EXPECT_EQ(doc.next_token(), CONTENT_END) << c.what;
        doc.release_buffers();
    }
}

TEST(PlainTextDocument, ColumnsFollowTabStopsAndRestartAfterALineEnd)
{
    struct Case {
        std::u16string text;
        uint32_t column_at_c;
    };
    const Case cases[] = {{u"ab\tc", 8}, {u"ab\t\tc", 16}, {u"xy\r\nc", 0}, {u"xy\n\rc", 0}};
    for (const Case& c : cases) {
        MemorySource source(c.text);
        PlainTextDocument doc;
        doc.attach(&source, 0);
        doc.seek(0, false);
        // Stops at the token that is exactly "c", the sixth one for "ab\tc". The cap of 20 ends
        // the loop if that token never comes.
        for (int i = 0; i < 20; ++i) {
            if (doc.next_token() == CONTENT_TEXT && to_u16(doc.token_text()) == u"c")
                break;
        }
        // The "c" has been read by now and has moved the column on by one: in "ab\tc" it starts at
        // 8, so column() gives 9. After a line end it starts at 0 and gives 1.
        EXPECT_EQ(doc.column(), c.column_at_c + 1) << test::utf8_of(c.text.data(), c.text.size());
    }
}

TEST(PlainTextDocument, ASavedStateContinuesInASecondReader)
{
    const std::u16string text = u"first  line\r\nsecond\tline and more";
    MemorySource source(text, 5);
    PlainTextDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    const std::vector<std::string> all = tokens(doc);
    // Cuts before each token in turn. Cut 4 falls inside the double space, after its text part "[
    // ]" and before "_", so the saved state must still know that a space is owed. The tab after
    // "second" does the same at cut 9.
    for (uint32_t cut = 0; cut < all.size(); ++cut) {
        PlainTextDocument first;
        first.attach(&source, 0);
        first.seek(0, false);
        tokens(first, cut);
        ByteStream stream;
        ASSERT_TRUE(first.save_state(stream));
        ASSERT_EQ(stream.length(), PlainTextDocument::STATE_BYTES);
        PlainTextDocument second;
        second.attach(&source, 0);
        // The block is read from the stream's start. The second reader has a source but was never
        // positioned with seek(); the restored state alone gives it its place.
        stream.set_cursor(0);
        ASSERT_TRUE(second.restore_state(stream)) << cut;
        std::vector<std::string> rest = tokens(second);
        EXPECT_EQ(rest, std::vector<std::string>(all.begin() + cut, all.end())) << cut;
    }
}

TEST(PlainTextDocument, AClonedReaderGoesOnWithTheSameTokens)
{
    const std::u16string text = u"a  b\tc\r\nd e";
    MemorySource source(text, 4);
    PlainTextDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    const std::vector<std::string> all = tokens(doc);
    for (uint32_t cut = 1; cut < all.size(); ++cut) {
        PlainTextDocument first;
        first.attach(&source, 0);
        first.seek(0, false);
        tokens(first, cut);
        // With the state copied, the clone reads on at once.
        std::unique_ptr<PlainTextDocument> copy = first.clone(true);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->last_kind(), first.last_kind()) << cut;
        EXPECT_EQ(tokens(*copy), std::vector<std::string>(all.begin() + cut, all.end())) << cut;
        // Without it, the saved state block brings it to the same place.
        ByteStream stream;
        // The copy has been read to its end by now, so this also shows that reading a clone does
        // not move the reader it came from.
        ASSERT_TRUE(first.save_state(stream));
        std::unique_ptr<PlainTextDocument> bare = first.clone(false);
        ASSERT_NE(bare, nullptr);
        // A clone without state still keeps the source, which is why no attach() comes before
        // restore_state().
        EXPECT_EQ(bare->document_source(), &source);
        stream.set_cursor(0);
        ASSERT_TRUE(bare->restore_state(stream));
        EXPECT_EQ(tokens(*bare), std::vector<std::string>(all.begin() + cut, all.end())) << cut;
    }
}

TEST(PlainTextDocument, ShortOrUnknownStatesAreRefused)
{
    MemorySource source(u"a b");
    PlainTextDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    // Takes "<1>", so that the reader stands past its start and a failed restore that reset it
    // would be noticed.
    doc.next_token();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The first block is refused for its length; the second is a byte longer and carries a 10 in
    // its eighth byte.
    const Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(11, 0)},
        {"state 10", {0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ByteStream stream;
        stream.write(c.bytes.data(), uint32_t(c.bytes.size()));
        stream.set_cursor(0);
        EXPECT_FALSE(doc.restore_state(stream)) << c.what;
        // A refused block is not consumed: the stream must stay where it was, just as the reader
        // does.
        EXPECT_EQ(stream.cursor(), 0u) << c.what;
    }
    // The document reads on where it was: the paragraph opens next.
    EXPECT_EQ(tokens(doc), (std::vector<std::string> {"<2>", "[a]", "_", "[b]", "</2>", "</1>"}));
}

TEST(PlainTextDocument, SeekingInsideTheTextStartsInTheParagraph)
{
    MemorySource source(u"one two three");
    PlainTextDocument doc;
    doc.attach(&source, 0);
    // Offset 4 is the "t" of "two". The opening tags are not given after such a seek, but both
    // closing tags still come, so a caller must accept ends without their starts.
    doc.seek(4, false);
    // Before the first token after a seek, last_kind() is CONTENT_END; here it does not mean that
    // the text has run out.
    EXPECT_EQ(doc.last_kind(), CONTENT_END);
    EXPECT_EQ(tokens(doc), (std::vector<std::string> {"[two]", "_", "[three]", "</2>", "</1>"}));
}

TEST(PlainTextDocument, TheFormatterLaysItsWordsOutOnThePage)
{
    MemorySource source(u"Plain text,\r\nof two lines.");
    PlainTextDocument document;
    FixedMeasuring measuring;
    PageFormatter formatter;
    document.attach(&source, 0);
    formatter.attach_document(&document);
    formatter.set_measuring_widget(&measuring);
    formatter.set_view_rect({0, 0, 400, 200});
    formatter.set_margins(10, 10, 10, 10, true);
    formatter.set_default_style(StyleContext().initial, 16);
    // Document, measuring, view, margins and style are all set before start(). The page's record
    // is then made by ensure_next_record() before find_laid_out_page() looks it up.
    ASSERT_TRUE(formatter.start());
    formatter.relayout();
    const uint32_t first = uint32_t(formatter.current_page_offset());
    EXPECT_EQ(first, 0u);
    ASSERT_TRUE(formatter.ensure_next_record(first, LAYOUT_DISPLAY));
    LaidOutPage* page = nullptr;
    ASSERT_TRUE(formatter.find_laid_out_page(first, page, MOVE_NONE));
    ASSERT_NE(page, nullptr);
    std::u16string text;
    uint32_t lines = 0;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT)
            text.append(c.text_run()->text.chars(), c.text_run()->text.length());
        lines += c.kind() == FLOW_LINE;
    }
    // Blanks and line ends are not text runs in the flow, so the words join up without them.
    EXPECT_EQ(text, u"Plaintext,oftwolines.");
    // At 8 pixels a character the whole text would take about 200 of the 380 pixels between the
    // margins, so the second line comes from the CR LF and not from wrapping.
    EXPECT_EQ(lines, 2u);
    formatter.attach_document(nullptr);
}

} // namespace
} // namespace quil
