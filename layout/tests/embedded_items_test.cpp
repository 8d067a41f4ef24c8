// Embedded items: the object sizing rules, object elements of real markup
// turned into flow items (pictures by record and by link, rules, skipped
// elements, form controls, reading-log markers), and what pictures and
// rules do when placed, activated and drawn.
#include "layout/embedded_items.h"

#include "layout/content_document.h"
#include "layout/html_content_document.h"
#include "layout/style_stack.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/utf8_text.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "testsupport/image_fixtures.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/palette_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;

// Image bytes held by the test; lends them, or only reads them out.
class BytesSource : public DataSource {
public:
    // The lends flag picks which way a loader can get the bytes: whole, through the pointer from
    // whole_data, or piece by piece through raw_length and raw_read.
    BytesSource(std::vector<uint8_t> bytes, bool lends)
        : m_bytes(std::move(bytes))
        , m_lends(lends)
    {
    }
    // Returns true in both modes. A source that does not lend answers with a null pointer and size
    // 0, so the caller must look at the pointer, not at the result, before it turns to raw_read.
    bool whole_data(const uint8_t** data, uint32_t* size) override
    {
        *data = m_lends ? m_bytes.data() : nullptr;
        *size = m_lends ? uint32_t(m_bytes.size()) : 0;
        return true;
    }
    // A claim of 0 means no claim, so the true length is reported then. Only this length is
    // affected: whole_data and raw_read keep to the bytes really held.
    uint32_t raw_length() override { return m_claimed ? m_claimed : uint32_t(m_bytes.size()); }
    bool raw_read(uint32_t offset, void* buffer, uint32_t count) override
    {
        // The offset is checked first so that the subtraction cannot wrap below zero. With 10
        // bytes, offset 8 and count 4, 4 is more than the 2 left and the read fails without
        // touching the buffer.
        if (offset > m_bytes.size() || count > m_bytes.size() - offset)
            return false;
        std::memcpy(buffer, m_bytes.data() + offset, count);
        return true;
    }
    // A size larger than the bytes (a source that claims too much).
    void claim(uint32_t size) { m_claimed = size; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_lends;
    uint32_t m_claimed = 0;
};

// Takes the bytes by value and moves them into the source, so the caller's own vector may go away
// while a picture still holds the source.
Ref<DataSource> bytes_source(std::vector<uint8_t> bytes, bool lends = true)
{
    return make_counted<BytesSource>(std::move(bytes), lends);
}

std::string label(const char16_t* markup)
{
    return test::utf8_of(markup, std::char_traits<char16_t>::length(markup));
}

// A GIF of one colour.
std::vector<uint8_t> gif(int width, int height, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0)
{
    test::GifSpec spec;
    spec.width = width;
    spec.height = height;
    // Two palette entries, the wanted colour and black. Every pixel below is index 0, so black is
    // in the file but never on a pixel.
    spec.palette = {r, g, b, 0, 0, 0};
    spec.pixels.assign(size_t(width) * size_t(height), 0);
    return test::make_gif(spec);
}

// A BMP whose header claims 65535 x 65535 pixels and whose RLE8 data ends
// the bitmap at once.
std::vector<uint8_t> huge_bmp()
{
    // 65535 x 65535 is 4,294,836,225 pixels, about 4 GB at one byte each, while the file itself
    // stays tiny. A loader that made room for the pixels when it reads the header would show up
    // here.
    test::BmpSpec spec;
    spec.width = 65535;
    spec.height = 65535;
    spec.compression = 1;
    spec.palette = {10, 20, 30};
    spec.used_colours = 1;
    spec.rle = {0, 1};
    return test::make_bmp(spec);
}

// Copies each text out of the shared string, so a test can compare the reports after the flow item
// that made them is gone.
struct FakeReadingLog : ReadingLog {
    std::vector<std::u16string> reported;
    void report(const SharedWString& text) override
    {
        reported.emplace_back(text.chars(), text.length());
    }
};

// A form control sized from text: its size, or a failure to measure.
struct FakeControl : InlineObject {
    // The defaults are a control that measures well and leaves the font alone; FakeForm overwrites
    // the two flags when it makes one.
    Size size {50, 20};
    bool measures = true;
    bool restyle = false;
    bool draw(DrawingContext&, const Rect&, const Rect*) override { return true; }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = size;
        return measures;
    }
    // The outputs are filled in even when the result is false, so a builder that ignored the
    // result would produce a 50 x 20 item. Descent 4 and kept word 7 are distinct values that the
    // tests look for again in the item.
    bool measure_for_text(ObjectSizing& out, DrawingContext&, bool& restyle_out, int32_t& descent,
        int32_t kept[2]) override
    {
        out.natural = size;
        // Clearing may_scale while keep_aspect stays set lets a test see that the two flags reach
        // the item separately.
        out.may_scale = false;
        out.keep_aspect = true;
        restyle_out = restyle;
        descent = 4;
        kept[0] = 0;
        kept[1] = 7;
        return measures;
    }
};

struct FakeForm : ObjectForm {
    int made = 0;
    bool makes = true;
    bool measures = true;
    bool restyle = false;
    Ref<InlineObject> create_control(
        ContentDocument&, DrawingContext&, const FontSpec& font) override
    {
        // Counted before the refusal below, so made tells how often the builder asked, not how
        // many controls came out.
        ++made;
        last_font = font;
        if (!makes)
            return nullptr;
        // The flags are copied at this moment. A test has to set measures and restyle on the form
        // before it builds the element, as a later change does not reach a control already made.
        Ref<FakeControl> c = make_counted<FakeControl>();
        c->measures = measures;
        c->restyle = restyle;
        return c;
    }
    FontSpec last_font;
};

// Records 1 (GIF 8 x 6), 2 (GIF 20 x 10) and 3 (not a GIF or BMP); the
// located files "pic.gif" (GIF 30 x 15) and the icon library's "$7".
struct Host : EmbeddedItemHost {
    // The two pictures differ in both sides, so the size of an item tells which record it came
    // from. Record 3 is found like the others but holds bytes that no picture loads from.
    std::map<int32_t, std::vector<uint8_t>> records {
        {1, gif(8, 6)}, {2, gif(20, 10)}, {3, {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}}};
    // Texts passed to locate_picture in order, including those that were then refused.
    std::vector<std::string> asked;
    FakeForm named_form, offset_form;
    std::u16string form_action; // ACTION of the FORM last asked for
    bool has_offset_form = true;
    Ref<FakeReadingLog> log;

    // An unknown index returns false and leaves both outputs alone. For a known one the link is
    // the document's name with the index as its marker: index 2 gives "book.prc$2".
    bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) override
    {
        auto it = records.find(index);
        if (it == records.end())
            return false;
        data = bytes_source(it->second);
        // Adding the index to '0' makes one character, so the records have to keep to single-digit
        // numbers.
        link = SharedWString((u"book.prc$" + std::u16string(1, char16_t(u'0' + index))).c_str());
        return true;
    }
    bool locate_picture(const SharedWString& text, int32_t, PictureLocation& out) override
    {
        // A std::u16string must not be built from a null pointer, so a text without characters is
        // replaced by an empty literal here.
        std::u16string t(text.chars() ? text.chars() : u"", text.length());
        asked.push_back(test::utf8_of(t.data(), t.size()));
        // An icon is answered by number alone, with neither data nor link, and the caller has to
        // fetch the picture itself.
        if (t == u"oeb:qst_iconlib$7") {
            out.icon = true;
            out.icon_number = 7;
            return true;
        }
        if (t != u"pic.gif")
            return false;
        out.data = bytes_source(gif(30, 15));
        out.link = SharedWString(u"folder/pic.gif");
        return true;
    }
    // Attribute 100 is the element's ACTION. It is stored before the name is looked at, so
    // form_action shows which element was passed even when the name matches no form.
    ObjectForm* form_for_element(
        const SharedWString& name, ElementSource& element, uint32_t) override
    {
        SharedWString action;
        if (element.find_text_attribute(100, action))
            form_action = std::u16string(action.chars(), action.length());
        return name.length() == 1 && name.chars()[0] == u'f' ? &named_form : nullptr;
    }
    // Answers for controls with no FORM open around them. Tests clear has_offset_form to leave
    // such a control without any form.
    ObjectForm* form_at_offset(uint32_t) override
    {
        return has_offset_form ? &offset_form : nullptr;
    }
    Ref<ReadingLog> reading_log() override { return log; }
};

// A document over markup inside a BODY (tags before it are not delivered),
// read past the BODY start tag.
struct Page {
    // Declared ahead of doc, which is given its address. Members are destroyed in reverse order,
    // so the source outlives the document that reads from it.
    MemorySource source;
    HtmlContentDocument doc;
    ContentFlow flow;
    StyleContext styles;
    StyleStack open;
    uint8_t restyle = 0;
    ObjectBuild build;

    // The host may be null, and so may the measuring context, which is what most tests pass by
    // default; form controls then come out as skipped.
    Page(const std::u16string& markup, EmbeddedItemHost* host, DrawingContext* measuring = nullptr)
        : source(u"<body>" + std::u16string(markup))
    {
        // The order counts: the document needs its source before it can seek, and the BODY tag is
        // consumed last so that the next tag read is the first one of the markup under test.
        doc.attach(&source, 0);
        doc.seek(0, false);
        EXPECT_TRUE(next_tag());
        // With 0 here an HR adds nothing to the flow, so the rule cases depend on this line.
        styles.show_rules = 1;
        // From here on build points at members of this same Page. A copied or moved Page would
        // still have its builder work on the old one, so each is made and used in place.
        build.document = &doc;
        build.flow = &flow;
        build.styles = &styles;
        build.host = host;
        build.measuring = measuring;
        build.open_elements = &open;
        build.restyle = &restyle;
    }
    // The next tag; false at the end.
    bool next_tag()
    {
        // The bound turns a tokenizer that never reaches its end into a failed expectation instead
        // of a test that hangs.
        for (int guard = 0; guard < 10000; ++guard) {
            int32_t kind = doc.next_token();
            if (kind == CONTENT_TAG)
                return true;
            if (kind == CONTENT_END)
                return false;
        }
        return false;
    }
    // The next object tag goes to the builder; false when the builder fails.
    bool build_next(bool* go_on = nullptr)
    {
        // Advances to the tag first, since the builder works on the tag the document has just
        // read. The flow offset passed is a fixed 5, which the picture test finds again in the
        // flow entry.
        EXPECT_TRUE(next_tag());
        bool cont = false;
        bool ok = build_object_element(build, cont, 5);
        if (go_on)
            *go_on = cont;
        return ok;
    }
    // Returns the object numbered i from 0, or null when the flow has fewer. Entries of other
    // kinds are passed over without being counted.
    InlineObjectItem* object(uint32_t i = 0)
    {
        FlowCursor c = flow.cursor_at_start();
        while (!c.at_end()) {
            // The count goes down only on objects, because the right side is evaluated only when
            // the kind matches. For i = 1 the first object compares 1 with 0 and leaves 0, and the
            // second object matches.
            if (c.kind() == FLOW_OBJECT && i-- == 0)
                return c.object_item();
            c.advance();
        }
        return nullptr;
    }
    // The text of the next text token, "" at the end.
    std::string next_text()
    {
        // Shows how far the builder has read: if it swallowed an element's content, the text after
        // the element comes next, otherwise the content itself does.
        for (int guard = 0; guard < 10000; ++guard) {
            int32_t kind = doc.next_token();
            if (kind == CONTENT_TEXT)
                return test::utf8_of(doc.token_text().chars(), doc.token_text().length());
            if (kind == CONTENT_END)
                return "";
        }
        return "";
    }
};

TEST(ObjectSizing, GivenSizesAgainstTheNaturalOne)
{
    struct Case {
        const char* what;
        Size natural;
        bool keep_aspect, content;
        // A 0 is a given size, unlike -1: width 0 of a 200 x 100 picture yields 0 x 0, not the
        // natural size.
        int32_t width, height; // -1 not given
        Size expect;
        uint8_t flags;
    };
    constexpr uint8_t BOTH = OBJECT_MAY_SCALE | OBJECT_KEEP_ASPECT;
    // A missing side follows the given one by the natural ratio: 200 x 100 with height 50 gives
    // 200 * 50 / 100 = 100. For 65535 square at height 65534 the product is 4,294,770,690, beyond
    // a signed 32-bit number. The last case has a natural height of 0, which cannot serve as a
    // divisor.
    const Case cases[] = {
        {"nothing given", {200, 100}, true, true, -1, -1, {200, 100}, BOTH},
        {"a wider width counts as not given", {200, 100}, true, true, 300, -1, {200, 100}, BOTH},
        {"a taller height counts as not given", {200, 100}, true, true, -1, 101, {200, 100}, BOTH},
        {"half the height halves the width", {200, 100}, true, true, -1, 50, {100, 50}, BOTH},
        {"half the width halves the height", {200, 100}, true, true, 100, -1, {100, 50}, BOTH},
        {"both given stay", {200, 100}, true, true, 80, 90, {80, 90}, BOTH},
        {"zero width given keeps its ratio", {200, 100}, true, true, 0, -1, {0, 0}, BOTH},
        {"no aspect: a missing side is natural", {200, 100}, false, true, -1, 10, {200, 10},
            OBJECT_MAY_SCALE},
        {"a rule: as wide as the line, 4 high", {OBJECT_FULL_WIDTH, RULE_HEIGHT}, false, true, -1,
            -1, {OBJECT_FULL_WIDTH, RULE_HEIGHT}, OBJECT_MAY_SCALE},
        {"no content keeps the given size", {200, 100}, true, false, 20, -1, {20, 0}, 0},
        {"no content, nothing given", {200, 100}, true, false, -1, -1, {0, 0}, 0},
        {"65535 square, width 100: no 32-bit overflow", {65535, 65535}, true, true, 100, -1,
            {100, 100}, BOTH},
        {"65535 wide, height 65534", {65535, 65535}, true, true, -1, 65534, {65534, 65534}, BOTH},
        {"a zero natural height", {10, 0}, true, true, -1, 0, {0, 0}, BOTH},
    };
    for (const Case& c : cases) {
        InlineObjectItem item;
        // A flag set beforehand proves that sizing adds its bits to those of the item and does not
        // replace them.
        item.flags = OBJECT_INLINE;
        // Every case offers scaling, yet the two without content expect neither bit: the flags are
        // taken over only for an object that has content.
        ObjectSizing sizing {c.natural, true, c.keep_aspect};
        size_object_item(item, sizing, c.content, c.width, c.height);
        EXPECT_EQ(item.natural_width, c.expect.width) << c.what;
        EXPECT_EQ(item.natural_height, c.expect.height) << c.what;
        EXPECT_EQ(item.flags, uint8_t(OBJECT_INLINE | c.flags)) << c.what;
    }
}

TEST(ObjectElements, PicturesAndRulesFromMarkup)
{
    struct Case {
        const char16_t* markup;
        // A negative width stands for an element that adds nothing to the flow; the remaining
        // columns are then unused.
        Size natural; // {-1, -1}: no item
        int32_t hspace, vspace;
        uint32_t align;
        int32_t descent;
        uint8_t flags;
    };
    constexpr uint8_t PICTURE = OBJECT_INLINE | OBJECT_MAY_SCALE | OBJECT_KEEP_ASPECT;
    // A rule may scale but carries no aspect bit, since it is as wide as the line and its height
    // does not follow from that.
    constexpr uint8_t RULE = OBJECT_INLINE | OBJECT_MAY_SCALE;
    const Size none {-1, -1};
    // Sizes follow the same limits as in the sizing test. Record 1 is 8 wide, so width=100 is
    // ignored; record 2 is 20 x 10, so height=5 gives 20 * 5 / 10 = 10 wide. A width in percent
    // leaves the natural size. Where several sources are named, HIRECINDEX wins over RECINDEX, and
    // RECINDEX over SRC.
    const Case cases[] = {
        {u"<img recindex=1>", {8, 6}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 width=100>", {8, 6}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=2 height=5>", {10, 5}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=2 width=10%>", {20, 10}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 border=0>", {8, 6}, 0, 0, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 border=0 hspace=5>", {8, 6}, 5, 0, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 border=2 vspace=3>", {8, 6}, 1, 3, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 hspace=4000000000>", {8, 6}, OBJECT_FULL_WIDTH, 1, OBJECT_ALIGN_BASELINE,
            0, PICTURE},
        {u"<img recindex=1 align=LEFT>", {8, 6}, 1, 1, OBJECT_ALIGN_MIDDLE, 0, PICTURE},
        {u"<img recindex=1 align=right>", {8, 6}, 1, 1, OBJECT_ALIGN_MIDDLE, 0, PICTURE},
        {u"<img recindex=1 align=center>", {8, 6}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 align=ABSMIDDLE>", {8, 6}, 1, 1, OBJECT_ALIGN_ABS_MIDDLE, 0, PICTURE},
        {u"<img recindex=1 align=top descent=2>", {8, 6}, 1, 1, OBJECT_ALIGN_TOP, 0, PICTURE},
        {u"<img recindex=1 align=textTop>", {8, 6}, 1, 1, OBJECT_ALIGN_TEXT_TOP, 0, PICTURE},
        {u"<img recindex=1 align=bogus descent=2>", {8, 6}, 1, 1, OBJECT_ALIGN_BASELINE, 2,
            PICTURE},
        {u"<img recindex=1 hirecindex=2>", {20, 10}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img recindex=1 src=pic.gif>", {8, 6}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img src=pic.gif>", {30, 15}, 1, 1, OBJECT_ALIGN_BASELINE, 0, PICTURE},
        {u"<img src=\"oeb:qst_iconlib$7\">", none, 0, 0, 0, 0, 0}, // no icon resources here
        {u"<img src=BMP>", none, 0, 0, 0, 0, 0},
        {u"<img src=bmp>", none, 0, 0, 0, 0, 0}, // a link that locates nothing
        {u"<img src=missing.gif>", none, 0, 0, 0, 0, 0},
        {u"<img>", none, 0, 0, 0, 0, 0},
        {u"<img recindex=9>", none, 0, 0, 0, 0, 0},
        {u"<img recindex=3>", none, 0, 0, 0, 0, 0}, // not a GIF or BMP
        {u"<hr>", {OBJECT_FULL_WIDTH, RULE_HEIGHT}, 1, 1, RULE_ALIGN, 0, RULE},
        {u"<hr width=50 height=30 align=top>", {OBJECT_FULL_WIDTH, RULE_HEIGHT}, 1, 1, RULE_ALIGN,
            0, RULE},
        {u"<hr border=0>", {OBJECT_FULL_WIDTH, RULE_HEIGHT}, 0, 0, RULE_ALIGN, 0, RULE},
    };
    for (const Case& c : cases) {
        // A fresh host and page for each row, so that no flow entry or document position carries
        // over.
        Host host;
        Page page(c.markup, &host);
        // True is expected for the rows without an item as well: a picture that cannot be found or
        // read is left out, and building goes on.
        ASSERT_TRUE(page.build_next()) << label(c.markup);
        InlineObjectItem* item = page.object();
        if (c.natural.width < 0) {
            EXPECT_EQ(item, nullptr) << label(c.markup);
            continue;
        }
        ASSERT_NE(item, nullptr) << label(c.markup);
        EXPECT_EQ(page.flow.entry(0).offset, 5u);
        EXPECT_EQ(item->natural_width, c.natural.width) << label(c.markup);
        EXPECT_EQ(item->natural_height, c.natural.height) << label(c.markup);
        // Spacing is 1 on each side by default. BORDER=0 makes it 0 unless HSPACE or VSPACE gives
        // its own value, and BORDER=2 leaves the default 1. A value too large for the field,
        // 4000000000, ends at OBJECT_FULL_WIDTH.
        EXPECT_EQ(item->hspace, c.hspace) << label(c.markup);
        EXPECT_EQ(item->vspace, c.vspace) << label(c.markup);
        // LEFT and RIGHT both come out as middle. CENTER and unknown words fall back to the
        // baseline, and letter case does not matter. A rule keeps RULE_ALIGN even with an ALIGN of
        // its own.
        EXPECT_EQ(item->vertical_align, c.align) << label(c.markup);
        // DESCENT counts only on the baseline: with align=top the 2 is dropped, with an unknown
        // align, which ends as baseline, it stays.
        EXPECT_EQ(item->descent, c.descent) << label(c.markup);
        EXPECT_EQ(item->flags, c.flags) << label(c.markup);
        EXPECT_TRUE(item->background.is_none());
        // These two words carry what a form control keeps from its measuring, so they stay 0 for
        // pictures and rules.
        EXPECT_EQ(item->words[0], 0);
        EXPECT_EQ(item->words[1], 0);
        ASSERT_TRUE(item->object);
        // A higher count would mean that the builder or the host kept a hold of its own, and the
        // object would then outlive the flow.
        EXPECT_EQ(item->object->references(), 1); // the flow's hold only
    }
}

TEST(ObjectElements, PictureLinksAndSources)
{
    Host host;
    Page page(u"<img recindex=2><img src=pic.gif><img src=BMP>", &host);
    // Builds all three elements before anything is checked, so the object numbers below count over
    // the whole flow.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(page.build_next());
    // "BMP" without an index asks for no link; the record's picture keeps
    // the document's link with its marker.
    EXPECT_EQ(host.asked, std::vector<std::string> {"pic.gif"});
    SharedWString link;
    // The cast relies on IMG elements making PictureObject items; the item itself only holds the
    // general object type.
    auto* record = static_cast<PictureObject*>(page.object(0)->object.get());
    ASSERT_TRUE(record->link_text(&link));
    EXPECT_EQ(std::u16string(link.chars(), link.length()), u"book.prc$2");
    auto* located = static_cast<PictureObject*>(page.object(1)->object.get());
    // A null output only asks whether there is a link.
    ASSERT_TRUE(located->link_text(nullptr));
    ASSERT_TRUE(located->link_text(&link));
    EXPECT_EQ(std::u16string(link.chars(), link.length()), u"folder/pic.gif");
    // The third element added nothing, so the flow ends after two objects.
    EXPECT_EQ(page.object(2), nullptr);

    // Without a host nothing can be located, and nothing fails.
    Page bare(u"<img recindex=1><img src=pic.gif>", nullptr);
    // Both ways of finding a picture, by record and by link, have to go without the host here.
    ASSERT_TRUE(bare.build_next());
    ASSERT_TRUE(bare.build_next());
    EXPECT_TRUE(bare.flow.is_empty());
}

TEST(ObjectElements, RuleAttributesAndHiddenRules)
{
    Host host;
    Page page(u"<hr width=\"50%\" color=\"#ff8040\"><hr>", &host);
    ASSERT_TRUE(page.build_next());
    auto* rule = static_cast<HorizontalRule*>(page.object()->object.get());
    EXPECT_EQ(rule->width_spec(), LayoutLength::percent(50));
    // The text ff8040 is 255, 128, 64. The second colour is half of each part, rounded down: 127,
    // 64, 32.
    EXPECT_EQ(rule->colour(), Colour::rgb(255, 128, 64));
    EXPECT_EQ(rule->second_colour(), Colour::rgb(127, 64, 32));
    // The builder holds a pointer to the styles, so this change applies to the next element built
    // on the same page.
    page.styles.show_rules = 0;
    ASSERT_TRUE(page.build_next());
    EXPECT_EQ(page.object(1), nullptr); // the book does not show rules

    HorizontalRule plain;
    EXPECT_EQ(plain.width_spec().bits, RULE_WIDTH_SPEC);
    EXPECT_EQ(plain.colour(), Colour::rgb(128, 128, 128));
    EXPECT_EQ(plain.second_colour(), Colour::rgb(64, 64, 64));
}

TEST(ObjectElements, SkippedAndIgnoredElements)
{
    struct Case {
        const char16_t* markup;
        // What the builder reports about the tag: of these rows only the FORM start tag comes back
        // as true.
        bool go_on;
        const char* next_text; // the text the document reads next
    };
    // SCRIPT, STYLE and MAP lose their content along with the tag, so "after" is the next text.
    // The dc:language row loses only its tag and "en" is still read. For elements without content
    // just the tag is consumed.
    const Case cases[] = {
        {u"<script>var x = 1;</script>after", false, "after"},
        {u"<style>p { }</style>after", false, "after"},
        {u"<map name=m><area href=a>inside</map>after", false, "after"},
        {u"<meta name=a>after", false, "after"},
        {u"<link rel=x>after", false, "after"},
        {u"<area href=stray>after", false, "after"}, // a stray AREA
        {u"<qst:pagebreak>after", false, "after"},
        {u"<qst:demoend>after", false, "after"}, // an object element no builder names
        {u"<dc:language>en</dc:language>", false, "en"},
        {u"<form name=f>after", true, "after"},
        {u"<loghost url=x>after", false, "after"},
    };
    for (const Case& c : cases) {
        Host host;
        Page page(c.markup, &host);
        // Starts as the opposite of the expected value, so it has to be written by the call to
        // pass.
        bool go_on = !c.go_on;
        ASSERT_TRUE(page.build_next(&go_on)) << label(c.markup);
        EXPECT_EQ(go_on, c.go_on) << label(c.markup);
        // None of these elements may leave an entry behind, even those that report true.
        EXPECT_TRUE(page.flow.is_empty()) << label(c.markup);
        EXPECT_EQ(page.next_text(), c.next_text) << label(c.markup);
    }
    // A form's end tag is done by the builder.
    Page page(u"<form></form>after", nullptr);
    // No host is needed for either FORM tag. The flag goes to true for the start tag and must be
    // set back to false for the end tag.
    bool go_on = false;
    ASSERT_TRUE(page.build_next(&go_on));
    EXPECT_TRUE(go_on);
    ASSERT_TRUE(page.build_next(&go_on));
    EXPECT_FALSE(go_on);
    EXPECT_EQ(page.next_text(), "after");
}

struct Window {
    DrawingSurfaceWindow surface {nullptr, true};
    // Bound to the widget inside surface, so it has to be declared after it, and a Window is used
    // where it was made, not copied.
    DrawingContext& dc = surface.root_widget();
    Window(int w = 120, int h = 40)
    {
        // The handle that the next lines and at() use exists only once create has succeeded.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, w, h, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
    }
    // Reads the window's own surface, so it shows what really arrived there. The value is alpha,
    // red, green, blue from the top byte down: pure blue is 0xFF0000FF.
    uint32_t at(int x, int y) const
    {
        return platform::window_surface(surface.window_handle())->pixel(x, y);
    }
};

TEST(FormControls, MadeByTheFormAndMeasuredFromText)
{
    Window w;
    Host host;
    Page page(u"<input type=text name=a>", &host, &w.dc);
    ASSERT_TRUE(page.build_next());
    InlineObjectItem* item = page.object();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(host.offset_form.made, 1); // no FORM open: the form at the offset
    // The font the builder hands to the form for a page with no style set.
    EXPECT_EQ(host.offset_form.last_font, (FontSpec {16, 128, 1}));
    EXPECT_EQ(item->natural_width, 50);
    EXPECT_EQ(item->natural_height, 20);
    EXPECT_EQ(item->hspace, 1);
    EXPECT_EQ(item->vspace, 1);
    // Descent 4 and word 7 are what FakeControl gave when it was measured, copied into the item
    // unchanged.
    EXPECT_EQ(item->descent, 4);
    EXPECT_EQ(item->words[1], 7);
    // The control cleared may_scale, so the scaling bit that pictures and rules have is missing
    // here.
    EXPECT_EQ(item->flags, OBJECT_INLINE | OBJECT_KEEP_ASPECT);
    EXPECT_EQ(item->vertical_align, OBJECT_ALIGN_BASELINE);
    // The control reported no change of the measuring font, so the page's flag stays as it was.
    EXPECT_EQ(page.restyle, 0);
}

TEST(FormControls, TheOpenFormByName)
{
    Window w;
    Host host;
    // Has to be set before the element is built, because the form copies it into the control it
    // makes.
    host.named_form.restyle = true;
    Page page(u"<form name=f action=go.htm><input name=a>", &host, &w.dc);
    // Read with next_tag and not given to the builder, since this test opens the element itself.
    ASSERT_TRUE(page.next_tag());
    LayoutStyle style;
    StyleChanges changes;
    // Puts FORM on the stack of open elements. The builder looks there for the form around a
    // control; without this step it would ask by offset as in the test before.
    ASSERT_TRUE(page.open.push_document_tag(page.doc, page.styles, style, changes));
    ASSERT_TRUE(page.build_next());
    EXPECT_EQ(host.named_form.made, 1);
    // The form is asked for with its FORM element, whose attributes make it.
    EXPECT_EQ(host.form_action, u"go.htm");
    // The form found by name is enough, so the one at the offset makes nothing.
    EXPECT_EQ(host.offset_form.made, 0);
    EXPECT_NE(page.object(), nullptr);
    EXPECT_EQ(page.restyle, 1); // the control changed the measuring font
}

TEST(FormControls, ControlsThatCannotBeMadeOrMeasuredAreSkipped)
{
    struct Case {
        const char* what;
        // In order: a host is there, a form is found, the form makes the control, the control can
        // be measured, a measuring context is there. Each row turns off exactly one.
        bool host, form, makes, measures, measuring;
        const char* next_text;
    };
    // Two outcomes. When the host, the form or the measuring context is missing, the whole SELECT
    // is passed over and "after" comes next. When a form was asked but no usable control came of
    // it, only the tag is gone and "inside" is still read.
    const Case cases[] = {
        {"no host", false, true, true, true, true, "after"},
        {"no form: the content is skipped", true, false, true, true, true, "after"},
        {"no measuring context", true, true, true, true, false, "after"},
        {"the form makes no control", true, true, false, true, true, "inside"},
        {"the control cannot be measured", true, true, true, false, true, "inside"},
    };
    for (const Case& c : cases) {
        Window w;
        Host host;
        // The switches go to the form at the offset because the markup has no FORM around the
        // SELECT.
        host.has_offset_form = c.form;
        host.offset_form.makes = c.makes;
        host.offset_form.measures = c.measures;
        Page page(u"<select name=s>inside</select>after", c.host ? &host : nullptr,
            c.measuring ? &w.dc : nullptr);
        // Leaving a control out is not an error, so the builder reports success in every row.
        ASSERT_TRUE(page.build_next()) << c.what;
        EXPECT_TRUE(page.flow.is_empty()) << c.what;
        EXPECT_EQ(page.next_text(), c.next_text) << c.what;
    }
}

TEST(LogMarks, MarkersOfTheReadingLog)
{
    Window w;
    Host host;
    // Must be there before the mark is built: a host without a log gets no marks, as the end of
    // this test shows.
    host.log = make_counted<FakeReadingLog>();
    Page page(u"<p logas=\"chapter one\"><p>", &host);
    ASSERT_TRUE(page.next_tag());
    // Works on the tag just read and takes the flow offset as an argument; the 9 is found again in
    // the entry below.
    ASSERT_TRUE(build_log_mark(page.build, 9));
    ASSERT_TRUE(page.next_tag());
    ASSERT_TRUE(build_log_mark(page.build, 12)); // no LOGAS
    // Two P tags were handed over, but only the one with LOGAS made an entry.
    ASSERT_EQ(page.flow.entry_count(), 1u);
    EXPECT_EQ(page.flow.entry(0).offset, 9u);
    InlineObjectItem* item = page.object();
    ASSERT_NE(item, nullptr);
    // A mark takes no room in the line: no size, no spacing and no scaling bits, just an inline
    // object at the baseline.
    EXPECT_EQ(item->natural_width, 0);
    EXPECT_EQ(item->natural_height, 0);
    EXPECT_EQ(item->hspace, 0);
    EXPECT_EQ(item->vspace, 0);
    EXPECT_EQ(item->flags, OBJECT_INLINE);
    EXPECT_EQ(item->vertical_align, OBJECT_ALIGN_BASELINE);
    ObjectSizing sizing;
    // Measuring succeeds with a size of zero, which is not the same as the failure of a picture
    // without data.
    EXPECT_TRUE(item->object->natural_size(sizing));
    EXPECT_EQ(sizing.natural, (Size {0, 0}));
    // Drawing reports the text and paints nothing.
    w.dc.begin_draw(false);
    // The report is made by drawing, not by building: the log receives the text when the mark is
    // drawn.
    EXPECT_TRUE(item->object->draw(w.dc, {0, 0, 10, 10}, nullptr));
    w.dc.end_draw();
    EXPECT_EQ(host.log->reported, std::vector<std::u16string> {u"chapter one"});
    // The pixel lies inside the rectangle passed to draw and is still white.
    EXPECT_EQ(w.at(1, 1), 0xFFFFFFFFu);

    // Without a reading log nothing is made.
    Host quiet;
    Page other(u"<p logas=x>", &quiet);
    ASSERT_TRUE(other.next_tag());
    // Still a success, so a caller need not check for a log first.
    ASSERT_TRUE(build_log_mark(other.build, 0));
    EXPECT_TRUE(other.flow.is_empty());
}

// Records the links that an activated object asks to open; each request must come with as_is
// false.
struct FakeFrame : ObjectFrame {
    std::vector<std::u16string> opened;
    bool open_link(const SharedWString& text, bool as_is) override
    {
        EXPECT_FALSE(as_is);
        opened.emplace_back(text.chars(), text.length());
        return true;
    }
};

TEST(PictureObjects, ReducedPicturesWithoutALinkShowThemselves)
{
    struct Case {
        const char* what;
        Size display;
        bool in_link;
        bool reduced;
    };
    // One side below the natural 20 x 10 is enough to count as reduced, as with 19 x 10 and 20 x
    // 9. Inside a link even a 10 x 5 picture is no control of its own, because the link around it
    // already takes the activation.
    const Case cases[] = {
        {"natural size", {20, 10}, false, false},
        {"narrower", {19, 10}, false, true},
        {"lower", {20, 9}, false, true},
        {"narrower inside a link", {10, 5}, true, false},
    };
    for (const Case& c : cases) {
        Ref<PictureObject> picture = make_counted<PictureObject>();
        // The link text given here is what a reduced picture opens when it is activated.
        ASSERT_TRUE(picture->load(bytes_source(gif(20, 10)), SharedWString(u"book.prc$2")));
        TextStyle style;
        if (c.in_link)
            style.link = make_counted<LinkAction>();
        picture->place(true, c.display, style);
        EXPECT_EQ(picture->display_size(), c.display) << c.what;
        EXPECT_EQ(picture->is_control(), c.reduced) << c.what;
        // Holds for both kinds of row: the link of the style is taken over, and without one the
        // action is null.
        EXPECT_EQ(picture->link_action() == style.link, true) << c.what;
        FakeFrame frame;
        // Called for every row, also where the picture is no control; activation must then do
        // nothing.
        picture->activate(frame, {1, 1});
        EXPECT_EQ(frame.opened.size(), c.reduced ? 1u : 0u) << c.what;
        if (c.reduced) {
            EXPECT_EQ(frame.opened[0], u"book.prc$2");
        }
        // Placed again at its natural size, it is no control any more.
        picture->place(true, {20, 10}, TextStyle());
        EXPECT_FALSE(picture->is_control()) << c.what;
        // Placing with a plain style also drops the link taken over earlier, so nothing of the
        // first placement remains.
        EXPECT_FALSE(picture->link_action());
    }
}

TEST(PictureObjects, LoadingReadsTheHeaderOnly)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool lends;
        // Length for the source to claim, 0 for none. It goes with rows that do not lend, since a
        // lent block brings its own size.
        uint32_t claimed;
        bool loads;
        Size natural;
        uint8_t kind;
    };
    test::BmpSpec bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.palette = {1, 2, 3};
    bmp.pixels.assign(6, 0);
    std::vector<uint8_t> cut = gif(4, 4);
    // Eight bytes hold the 6-byte GIF signature and the 2-byte width but not the height, so the
    // file is recognised and still cannot be sized.
    cut.resize(8);
    const Case cases[] = {
        {"GIF", gif(5, 7), true, 0, true, {5, 7}, PictureObject::KIND_GIF},
        {"BMP", test::make_bmp(bmp), true, 0, true, {3, 2}, PictureObject::KIND_BMP},
        {"read out of a source that lends nothing", gif(5, 7), false, 0, true, {5, 7},
            PictureObject::KIND_GIF},
        {"65535 x 65535 pixels", huge_bmp(), true, 0, true, {65535, 65535},
            PictureObject::KIND_BMP},
        {"cut short", cut, true, 0, false, {}, 0},
        {"no image", {'n', 'o', 'n', 'e'}, true, 0, false, {}, 0},
        {"empty", {}, true, 0, false, {}, 0},
        {"a source that claims more than it reads", gif(5, 7), false, 4000, false, {}, 0},
        {"a source too large to copy", gif(5, 7), false, IMAGE_DATA_LIMIT + 1, false, {}, 0},
    };
    for (const Case& c : cases) {
        Ref<BytesSource> source = make_counted<BytesSource>(c.bytes, c.lends);
        // The claim has to be made before load, which is when the length is asked for.
        if (c.claimed)
            source->claim(c.claimed);
        Ref<PictureObject> picture = make_counted<PictureObject>();
        EXPECT_EQ(picture->load(source, SharedWString()), c.loads) << c.what;
        // A failed load must not keep the source, and measuring must then fail too, so a caller
        // can tell from either that there is no picture.
        EXPECT_EQ(picture->has_source(), c.loads) << c.what;
        ObjectSizing sizing;
        EXPECT_EQ(picture->natural_size(sizing), c.loads) << c.what;
        if (!c.loads)
            continue;
        EXPECT_EQ(sizing.natural, c.natural) << c.what;
        EXPECT_TRUE(sizing.may_scale && sizing.keep_aspect) << c.what;
        // The flags also hold the alignment in higher bits, so the kind is masked out before it is
        // compared.
        EXPECT_EQ(picture->flags() & PictureObject::KIND_BITS, c.kind) << c.what;
        EXPECT_FALSE(picture->is_pending()) << c.what;
        EXPECT_FALSE(picture->link_text(nullptr)) << c.what; // no link of its own
    }
}

TEST(PictureObjects, DrawnIntoTheirRectangle)
{
    Window w;
    Ref<PictureObject> picture = make_counted<PictureObject>();
    // The source does not lend, so drawing has to work from bytes that were read out of it.
    ASSERT_TRUE(picture->load(bytes_source(gif(4, 4, 0, 0, 255), false), SharedWString()));
    picture->set_rectangle({10, 10, 4, 4}, Colour::none(), PICTURE_CENTRED);
    EXPECT_EQ(picture->rectangle(), (Rect {10, 10, 4, 4}));
    // The alignment sits above the other flags, so a shift down by ALIGN_SHIFT gives it back
    // whole.
    EXPECT_EQ(picture->flags() >> PictureObject::ALIGN_SHIFT, PICTURE_CENTRED);
    // The clip reaches x = 12. The picture covers x 10 to 13, so just its last column is cut off.
    Rect clip {0, 0, 13, 40};
    w.dc.begin_draw(false);
    EXPECT_TRUE(picture->draw(w.dc, picture->rectangle(), &clip));
    w.dc.end_draw();
    EXPECT_EQ(w.at(10, 10), 0xFF0000FFu);
    // The bottom row at the last column inside the clip; its neighbour at x = 13 must stay white.
    EXPECT_EQ(w.at(12, 13), 0xFF0000FFu);
    EXPECT_EQ(w.at(13, 13), 0xFFFFFFFFu); // clipped
    EXPECT_EQ(w.at(9, 9), 0xFFFFFFFFu);

    // A picture whose data went missing draws nothing and says so.
    Ref<PictureObject> empty = make_counted<PictureObject>();
    w.dc.begin_draw(false);
    // The result is the only sign of a picture without data, and the caller must not take such an
    // object as drawn.
    EXPECT_FALSE(empty->draw(w.dc, {0, 0, 4, 4}, nullptr));
    w.dc.end_draw();
}

TEST(HorizontalRules, TwoOffsetLinesCentredAtTheirWidth)
{
    Window w;
    HorizontalRule rule;
    w.dc.begin_draw(false);
    EXPECT_TRUE(rule.draw(w.dc, {0, 0, 100, 10}, nullptr));
    w.dc.end_draw();
    // 95 of 100 pixels: from 2 pixels in on each side (the line's end
    // pixel drawn), at the vertical centre; the second line one lower and
    // one to the right.
    EXPECT_EQ(w.at(1, 5), 0xFFFFFFFFu);
    // The first line runs from x = 2 to x = 98 in row 5, the middle of a height of 10, and the
    // pixels at 1 and 99 stay white.
    EXPECT_EQ(w.at(2, 5), 0xFF808080u);
    EXPECT_EQ(w.at(98, 5), 0xFF808080u);
    EXPECT_EQ(w.at(99, 5), 0xFFFFFFFFu);
    EXPECT_EQ(w.at(2, 6), 0xFFFFFFFFu);
    // Moved by one both ways, the second line runs from 3 to 99 in row 6, in the darker colour.
    EXPECT_EQ(w.at(3, 6), 0xFF404040u);
    EXPECT_EQ(w.at(99, 6), 0xFF404040u);
    // Rows 4 and 7 stay white, so the rule is two rows high whatever the height of its rectangle.
    EXPECT_EQ(w.at(50, 4), 0xFFFFFFFFu);
    EXPECT_EQ(w.at(50, 7), 0xFFFFFFFFu);

    // A clip keeps the rule inside it.
    Window clipped;
    // Covers x 0 to 49, so the line has to stop in mid-run: 49 is painted and 50 is not.
    Rect clip {0, 0, 50, 40};
    clipped.dc.begin_draw(false);
    EXPECT_TRUE(rule.draw(clipped.dc, {0, 0, 100, 10}, &clip));
    clipped.dc.end_draw();
    EXPECT_EQ(clipped.at(49, 5), 0xFF808080u);
    EXPECT_EQ(clipped.at(50, 5), 0xFFFFFFFFu);
}

TEST(ViewPictures, NeedAContextAndAnId)
{
    Host host;
    // All three ways to fail give a null result: no host, a negative id, and an id for which there
    // is no resource.
    EXPECT_FALSE(load_view_picture(nullptr, 3));
    EXPECT_FALSE(load_view_picture(&host, -1));
    EXPECT_FALSE(load_view_picture(&host, 3)); // no resources installed here
}

} // namespace
} // namespace quil
