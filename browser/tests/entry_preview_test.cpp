// The popup's preview of a dictionary entry: the entry's text read from the
// document token by token into styled runs, the "More" link after a short
// text, and the document's title line, over entries the index writer wrote.
#include "browser/rich_text_list.h"

#include "bookfile/open_record_database.h"
#include "browser/tests/frame_fixture.h"
#include "layout/tests/memory_source.h"
#include "layout/text_measure.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::one;
using test::pair;

// A document over a text held by the test, with a title.
class TitledSource : public test::MemorySource {
public:
    TitledSource(std::u16string text, std::u16string title)
        : MemorySource(std::move(text))
        , m_title(std::move(title))
    {
    }
    bool title(SharedWString& out) override
    {
        out = SharedWString(m_title.c_str(), uint32_t(m_title.size()));
        return !m_title.empty();
    }

private:
    std::u16string m_title;
};

class TextDocument : public PageDocument {
public:
    explicit TextDocument(DocumentSource* source)
        : m_source(source)
    {
    }
    DocumentSource* source() override { return m_source; }

private:
    DocumentSource* m_source;
};

const std::u16string TEXT = u"<html><body><p>head <b>bold</b> and <i>both <b>ways</b></i></p>"
                            u"<p>second line</p><p>outside</p></body></html>";

// The runs of the popup's list as "style:text" items.
std::vector<std::string> runs_of(PopupList& popup)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < popup.list().run_count(); ++i)
        out.push_back(std::to_string(popup.list().run(i).style) + ":"
            + test::narrow(popup.list().run(i).text));
    return out;
}

struct PreviewRig {
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    TitledSource source {TEXT, u"The Dictionary"};
    Ref<TextDocument> document = Ref<TextDocument>::adopt(new TextDocument(&source));
    FixedMeasure measure;
    PopupList popup {nullptr, nullptr};
    PreviewRig()
    {
        const uint32_t start = uint32_t(TEXT.find(u"<p>head"));
        const uint32_t end = uint32_t(TEXT.find(u"<p>outside"));
        test::IndexWriter w;
        // Full text: tag 8; short text with a target: tags 6 and 1.
        w.add("full", {{pair(8), {start, end - start}}});
        w.add("short", {{pair(6), {start, end - start}}, {one(1), {4321}}});
        w.add("none", {{one(1), {5}}});
        const int32_t header = w.w.write(*db);
        EXPECT_FALSE(table->open_index(db.get(), header));
        popup.list().set_measure(&measure);
        popup.list().set_maximum_rect({0, 0, 400, 300});
    }
    ~PreviewRig() { table.reset(); }
    bool preview(const char* key)
    {
        IndexPosition p;
        const std::u16string k(key, key + std::strlen(key));
        EXPECT_TRUE(table->search_key(k.c_str(), uint32_t(k.size()), p, false));
        IndexEntryReader reader(*table);
        EXPECT_FALSE(reader.seek(p));
        return popup.add_entry_preview(document.get(), SharedWString(u"/dicts/d.prc"), reader);
    }
};

TEST(PopupListEntryPreview, TheEntryTextBecomesStyledRunsAndTheTitleLineFollows)
{
    test::ScopedTableResources strings;
    PreviewRig rig;
    EXPECT_TRUE(rig.preview("full"));
    EXPECT_EQ(runs_of(rig.popup),
        (std::vector<std::string> {"0:head ", "1:bold", "0: and ", "2:both ", "3:ways",
            "0:\nsecond line", std::to_string(RUN_STYLE_TITLE_LINE) + ":The Dictionary"}));
    // The title line opens the dictionary at its start.
    const RichTextList& list = rig.popup.list();
    const LinkAction& title = *list.item(list.run(list.run_count() - 1).item).action;
    EXPECT_EQ(title.kind(), uint32_t(LINK_ACTION_LINK_COMMAND));
    EXPECT_EQ(test::narrow(title.text()), "/dicts/d.prc");
}

TEST(PopupListEntryPreview, AShortTextEndsWithMoreLeadingToTheEntrysPlace)
{
    test::ScopedTableResources strings;
    PreviewRig rig;
    EXPECT_TRUE(rig.preview("short"));
    const std::vector<std::string> runs = runs_of(rig.popup);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[runs.size() - 3], "0:  ");
    EXPECT_EQ(runs[runs.size() - 2], std::to_string(RUN_STYLE_MORE_LINK) + ":More");
    const RichTextList& list = rig.popup.list();
    const LinkAction& more = *list.item(list.run(list.run_count() - 2).item).action;
    EXPECT_EQ(more.kind(), uint32_t(LINK_ACTION_LINK_COMMAND));
    EXPECT_EQ(more.value(), 4321);

    // An entry without text gives only the title line.
    PreviewRig bare;
    EXPECT_TRUE(bare.preview("none"));
    EXPECT_EQ(runs_of(bare.popup),
        (std::vector<std::string> {std::to_string(RUN_STYLE_TITLE_LINE) + ":The Dictionary"}));
}

} // namespace
} // namespace quil
