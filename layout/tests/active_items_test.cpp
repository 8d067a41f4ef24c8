// Active items: links collected from a drawn page (one line, wrapped over
// two, an image in an anchor), controls, the focus moves of the formatter,
// tip scripts, and the page scripts of a page's controls, whose walk stops
// when a script moves the page and whose failures leave the page usable.
#include "core/files/path_text.h"
#include "layout/embedded_items.h"
#include "layout/page_scripts.h"
#include "layout/tests/scripted_controls.h"
#include "layout/tests/selection_fixture.h"
#include "layout/tests/utf8_text.h"
#include "script/script_compiler.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/scratch_path.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quil::test {
namespace {

// Lends the bytes of a picture record.
class PictureBytes : public DataSource {
public:
    explicit PictureBytes(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    bool whole_data(const uint8_t** data, uint32_t* size) override
    {
        *data = m_bytes.data();
        *size = uint32_t(m_bytes.size());
        return true;
    }
    uint32_t raw_length() override { return uint32_t(m_bytes.size()); }
    bool raw_read(uint32_t offset, void* buffer, uint32_t count) override
    {
        if (offset > m_bytes.size() || count > m_bytes.size() - offset)
            return false;
        std::copy_n(m_bytes.data() + offset, count, static_cast<uint8_t*>(buffer));
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Controls from one form; record 1 is a GIF of 30 x 15 pixels.
struct PictureHost : ScriptedControlHost {
    bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) override
    {
        if (index != 1)
            return false;
        GifSpec spec;
        spec.width = 30;
        spec.height = 15;
        spec.palette = {255, 0, 0, 0, 0, 0};
        spec.pixels.assign(30 * 15, 0);
        data = make_counted<PictureBytes>(make_gif(spec));
        link = SharedWString(u"book.prc$1");
        return true;
    }
};

// What the formatter asks of the view: focus and highlight calls recorded,
// margin marks as a 6-pixel box at the column's left edge.
struct ItemView : ActiveItemView {
    std::vector<std::string> calls;
    TableScroll* tables = nullptr;
    TableScroll* table_scroll() override { return tables; }
    bool mark_box_rect(uint8_t, const Point& text, const LineBox& line, bool, Rect& out) override
    {
        out = {2, line.y, 6, line.height};
        return text.x >= 0;
    }
    void set_item_focus(bool focus, const HighlightShape& shape) override
    {
        calls.push_back((focus ? "focus " : "blur ") + std::to_string(shape.rect().x));
    }
    void draw_item_highlight(const HighlightShape& shape) override
    {
        calls.push_back("draw " + std::to_string(shape.rect().x));
    }
};

// The table scroll controls' pictures: 12-pixel squares.
struct ScrollBarPicture : InlineObject {
    bool draw(DrawingContext&, const Rect&, const Rect*) override { return true; }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = {12, 12};
        return true;
    }
};

struct ItemsHost : SelectionTestHost {
    using SelectionTestHost::SelectionTestHost;
    Ref<InlineObject> view_picture(uint32_t) override { return make_counted<ScrollBarPicture>(); }
    void clear_active_items(LaidOutPage& shown) override { shown.active.clear(); }
};

// A page of markup laid out with fixed metrics (8 pixels a character, a
// 380-pixel column) and drawn, with form controls and the item view.
struct ItemsPage {
    MemorySource source;
    HtmlContentDocument document;
    ScriptedControlMeasuring measuring;
    // Owned apart, so that a script may end it.
    std::unique_ptr<PageFormatter> owned = std::make_unique<PageFormatter>();
    PageFormatter& formatter = *owned;
    DrawingSurfaceWindow surface {nullptr, true};
    ItemsHost host;
    PageDrawing drawing {host, &formatter};
    PictureHost controls;
    ItemView view;
    LaidOutPage* page = nullptr;

    explicit ItemsPage(const std::u16string& body, Rect view_rect = {0, 0, 400, 300})
        : source(u"<html><body>" + body + u"</body></html>")
        , host(surface.root_widget(), view_rect)
    {
        measuring.measure.context = &surface.root_widget();
        document.set_inline_tables_only(false);
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_item_host(&controls);
        formatter.set_item_view(&view);
        formatter.set_view_rect(view_rect);
        formatter.set_margins(10, 10, 10, 10, true);
        formatter.set_default_style(StyleContext().initial, 16);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, view_rect.width, view_rect.height, false));
        EXPECT_TRUE(formatter.start());
        formatter.relayout();
        show();
    }
    // Lays out and draws the current page.
    void show()
    {
        const uint32_t current = uint32_t(formatter.current_page_offset());
        EXPECT_TRUE(formatter.ensure_next_record(current, LAYOUT_DISPLAY));
        page = nullptr;
        EXPECT_TRUE(formatter.find_laid_out_page(current, page, MOVE_NONE));
        if (page) {
            EXPECT_TRUE(drawing.draw_page(*page, false));
        }
    }
    const ActiveItemList& items()
    {
        ActiveItemList* list = nullptr;
        EXPECT_TRUE(formatter.current_page(list));
        static const ActiveItemList none;
        return list ? *list : none;
    }
};

std::u16string link_of(const ActiveItem& item)
{
    if (!item.action)
        return u"<none>";
    return text_of(item.action->text());
}

TEST(ActiveItems, LinksAreOneItemPerLinkWithARectanglePerLine)
{
    struct Case {
        const char* label;
        std::u16string body;
        uint32_t rectangles; // of the link's region
    };
    const Case cases[] = {
        {"a link on one line", u"<p>see <a href='one.htm'>this part</a> now</p>", 1},
        // 40 characters before the link: its second word goes to line two.
        {"a link wrapped over two lines",
            u"<p>aaaaaaaaa bbbbbbbbb ccccccccc dddddddd <a href='one.htm'>linked words</a> "
            u"end</p>",
            2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ItemsPage p(c.body);
        const ActiveItemList& items = p.items();
        ASSERT_EQ(items.count(), 1u);
        const ActiveItem& item = items[0];
        EXPECT_EQ(link_of(item), u"one.htm");
        EXPECT_EQ(item.region.rectangle_count(), c.rectangles);
        EXPECT_EQ(item.region.kind(),
            c.rectangles == 1 ? uint32_t(SHAPE_RECTANGLE) : uint32_t(SHAPE_RECTANGLE_LIST));
        // The region covers the linked text's runs and the bounds its rectangles.
        Rect all;
        item.region.bounds(all);
        EXPECT_EQ(all, item.bounds);
        for (FlowCursor f = p.page->flow.cursor_at_start(); !f.at_end(); f.advance()) {
            if (f.kind() != FLOW_TEXT)
                continue;
            const TextRun& run = *f.text_run();
            const std::u16string word = text_of(run.text);
            const bool linked
                = word == u"this" || word == u"part" || word == u"linked" || word == u"words";
            EXPECT_EQ(item.region.hit_test({run.x + 1, run.y + run.height / 2}, 0), linked)
                << utf8_of(word.data(), word.size());
        }
    }
}

TEST(ActiveItems, ControlsAreItemsWithoutActionAndObjectsInLinksCarryTheLink)
{
    ItemsPage p(u"<p>name <input name=a> and <a href='go.htm'>go <input name=b></a></p>");
    const ActiveItemList& items = p.items();
    ASSERT_EQ(items.count(), 3u);
    ASSERT_EQ(p.controls.form.made.size(), 2u);
    // The controls come first, as the walk meets them; the link closes last.
    EXPECT_EQ(items[0].control.get(), p.controls.form.made[0].get());
    EXPECT_FALSE(items[0].action);
    EXPECT_EQ(items[1].control.get(), p.controls.form.made[1].get());
    EXPECT_FALSE(items[1].action);
    EXPECT_EQ(link_of(items[2]), u"go.htm");
    // A control shows its own focus: its region carries an active object.
    EXPECT_NE(items[0].region.active_value(), 0);
    EXPECT_EQ(items[2].region.active_value(), 0);
    EXPECT_EQ(items[0].bounds.width, 40);
}

TEST(ActiveItems, FocusIsClampedToTheItemsRememberedAndRestored)
{
    ItemsPage p(u"<p><a href=a>one</a> <a href=b>two</a> <a href=c>three</a></p>");
    ASSERT_EQ(p.items().count(), 3u);
    const int32_t x1 = p.items()[1].bounds.x, x2 = p.items()[2].bounds.x;
    struct Case {
        int32_t index;
        int32_t focused;
    };
    const Case cases[] = {{7, 2}, {0, 0}, {-1, -1}, {-5, -1}, {1, 1}};
    for (const Case& c : cases) {
        p.formatter.set_focused_item(c.index, false, false);
        EXPECT_EQ(p.formatter.focused_item(), c.focused) << c.index;
        EXPECT_EQ(p.page->record.focused_item, c.focused);
    }
    // The view is told who loses and who gains the focus, and with redraw
    // both highlights are drawn again.
    p.view.calls.clear();
    p.formatter.set_focused_item(2, true, true);
    EXPECT_EQ(p.view.calls,
        (std::vector<std::string> {"blur " + std::to_string(x1), "draw " + std::to_string(x1),
            "focus " + std::to_string(x2), "draw " + std::to_string(x2)}));
    // Losing the focus remembers it; restore_focus brings it back.
    p.formatter.set_focused_item(-1, true, false);
    EXPECT_EQ(p.formatter.focused_item(), -1);
    p.formatter.restore_focus();
    EXPECT_EQ(p.formatter.focused_item(), 2);
    // invalidate_current_page drops the items and the memory.
    p.formatter.set_focused_item(-1, true, false);
    EXPECT_TRUE(p.formatter.invalidate_current_page());
    EXPECT_FALSE(p.page->active.built);
    p.formatter.restore_focus();
    EXPECT_EQ(p.formatter.focused_item(), -1);
    EXPECT_EQ(p.items().count(), 3u);
}

TEST(ActiveItems, APageWithoutItemsKeepsTheFocusIndexItIsGiven)
{
    PageFormatter formatter;
    ActiveItemList* list = nullptr;
    EXPECT_FALSE(formatter.current_page(list));
    formatter.set_focused_item(3, true, false);
    EXPECT_EQ(formatter.focused_item(), -1); // no record to keep it
    EXPECT_FALSE(formatter.invalidate_current_page());
}

TEST(ActiveItems, TipScriptsEscapeTheirText)
{
    struct Case {
        std::u16string text;
        int32_t n;
        std::u16string script;
    };
    const Case cases[] = {
        {u"plain note", 1, u"display_tip(\"plain note\",1)"},
        {u"say \"hi\"", 1, u"display_tip(\"say \\\"hi\\\"\",1)"},
        {u"it's a\\b\nc", 2, u"display_tip(\"it\\'s a\\\\b\\nc\",2)"},
        {u"", 0, u"display_tip(\"\",0)"},
    };
    for (const Case& c : cases) {
        const SharedWString script
            = tip_script(SharedWString(c.text.data(), uint32_t(c.text.size())), c.n);
        EXPECT_EQ(text_of(script), c.script);
    }
    // A tip item runs that script, and the script compiles.
    LaidOutPage page;
    ActiveItem item;
    item.set_rect({5, 6, 7, 8});
    ASSERT_TRUE(add_tip_item(page, item, SharedWString(u"a \"quoted\" note"), 1));
    ASSERT_EQ(page.active.items.count(), 1u);
    const ActiveItem& tip = page.active.items[0];
    EXPECT_EQ(tip.bounds, (Rect {5, 6, 7, 8}));
    EXPECT_TRUE(tip.flags & ACTIVE_ITEM_TIP);
    ASSERT_TRUE(tip.action);
    EXPECT_EQ(tip.action->kind(), uint32_t(LINK_ACTION_SCRIPT));
    ScriptProgramRef program = ScriptProgram::make();
    ScriptCompileError error;
    EXPECT_TRUE(compile_script(ScriptText(tip.action->text()), *program, error));
}

TEST(ActiveItems, AnImageInAnAnchorIsAnItemOverTheImageWithTheAnchorsAction)
{
    ItemsPage p(u"<p>text</p><p><a href='pic.htm'><img recindex=1></a></p>");
    const ActiveItemList& items = p.items();
    ASSERT_EQ(items.count(), 1u);
    EXPECT_EQ(link_of(items[0]), u"pic.htm");
    FlowCursor c = p.page->flow.cursor_at_start();
    while (!c.at_end() && c.kind() != FLOW_OBJECT)
        c.advance();
    ASSERT_FALSE(c.at_end());
    const InlineObjectItem& image = *c.object_item();
    EXPECT_EQ(image.display_width, 30);
    const Rect r {image.x, image.y, image.display_width, image.display_height};
    EXPECT_EQ(items[0].bounds.x, r.x);
    EXPECT_EQ(items[0].bounds.width, r.width);
    EXPECT_TRUE(r.is_inside(items[0].bounds));
    // The region of the image's entry alone is the same rectangle.
    HighlightShape shape;
    ASSERT_TRUE(entry_region(*p.page, nullptr, c, shape));
    EXPECT_EQ(shape.kind(), uint32_t(SHAPE_RECTANGLE));
    EXPECT_EQ(shape.rect(), items[0].bounds);
}

TEST(ActiveItems, FocusOrderIsReadingOrder)
{
    struct Case {
        std::vector<Rect> in;
        std::vector<int32_t> xs; // of the items in focus order
    };
    const Case cases[] = {
        {{{50, 10, 5, 5}, {10, 10, 5, 5}, {30, 0, 5, 5}}, {30, 10, 50}},
        {{{10, 20, 5, 5}, {10, 20, 9, 9}, {0, 30, 5, 5}}, {10, 10, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        ActiveItemList items;
        for (const Rect& r : c.in) {
            ActiveItem item;
            item.set_rect(r);
            ASSERT_GE(items.append(item), 0);
        }
        sort_in_focus_order(items);
        std::vector<int32_t> xs;
        for (uint32_t i = 0; i < items.count(); ++i) {
            xs.push_back(items[i].bounds.x);
            EXPECT_EQ(items[i].region.rect(), items[i].bounds);
        }
        EXPECT_EQ(xs, c.xs);
    }
}

TEST(ActiveItems, AWideTableGetsItsScrollControlsAsItems)
{
    std::u16string row;
    for (int i = 0; i < 12; ++i)
        row += u"<td>wideword" + std::u16string(1, char16_t(u'a' + i)) + u"</td>";
    ItemsPage p(u"<p><a href=x>first</a></p><table width=200><tr>" + row
        + u"<td><a href=cell>in</a></td></tr></table>");
    p.drawing.tables().load_table_pictures();
    ASSERT_TRUE(p.drawing.tables().pictures_loaded());
    p.view.tables = &p.drawing.tables();
    p.formatter.relayout();
    p.show();
    std::vector<std::u16string> scripts;
    for (uint32_t i = 0; i < p.items().count(); ++i)
        scripts.push_back(link_of(p.items()[i]));
    ASSERT_GE(scripts.size(), 3u);
    // The controls come before the links of the text.
    EXPECT_EQ(scripts[0].substr(0, 11), u"move_table(");
    EXPECT_TRUE(p.items()[0].flags & ACTIVE_ITEM_TABLE_CONTROL);
    EXPECT_EQ(scripts.back(), u"x");

    // The link of the table's last cell lies beyond the table's visible box:
    // it has no item until the table is scrolled to its end; then it
    // carries the table and its scroll.
    auto find = [&](const std::u16string& link) -> const ActiveItem* {
        for (uint32_t i = 0; i < p.items().count(); ++i)
            if (link_of(p.items()[i]) == link)
                return &p.items()[i];
        return nullptr;
    };
    EXPECT_EQ(find(u"cell"), nullptr);
    uint32_t table = 0;
    for (FlowCursor c = p.page->flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_TABLE)
            table = c.offset();
    ASSERT_TRUE(p.drawing.tables().scroll_table(*p.page, TABLES_SELECTED_OR_ALL, {4000, 0}));
    ASSERT_TRUE(p.drawing.draw_page(*p.page, false));
    const ActiveItem* cell = find(u"cell");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->table, table);
    EXPECT_LT(cell->table_scroll.x, 0);
}

// A book's annotation file in a scratch folder.
struct AnnotationFolder {
    std::filesystem::path dir = scratch_path("quil-active-items");
    std::unique_ptr<BookAnnotationFile> store = std::make_unique<BookAnnotationFile>();
    AnnotationFolder()
    {
        std::filesystem::create_directories(dir);
        EXPECT_FALSE(store->create(path_from_utf8((dir / "Book.prc").string()), "Book", 4, false));
    }
    ~AnnotationFolder()
    {
        store.reset();
        std::filesystem::remove_all(dir);
    }
};

TEST(ActiveItems, AHighlightWithANoteHasAMarginMarkAndTheNotesTip)
{
    AnnotationFolder folder;
    ItemsPage p(u"<p>plain words here and more words</p>");
    // A highlight over the first two words, its note with a quoted text.
    const uint32_t note = folder.store->add_bookmark(500, 500, 0, 0, 0, ANNOTATION_DRAWING);
    const std::u16string text = u"see \"there\"";
    ASSERT_FALSE(folder.store->set_bookmark_note(note, text.data(), uint32_t(text.size())));
    uint32_t first = 0;
    for (FlowCursor c = p.page->flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_TEXT) {
            first = c.offset();
            break;
        }
    const uint32_t highlight
        = folder.store->add_bookmark(first, first + 11, 0, 0, 0x31, ANNOTATION_NOTE);
    ASSERT_NE(highlight, ANNOTATION_NO_RECORD);
    ASSERT_FALSE(folder.store->set_bookmark_tag_value(highlight, note));
    p.formatter.bind_annotations(folder.store.get());
    EXPECT_TRUE(p.formatter.invalidate_current_page());

    LaidOutPage* page = nullptr;
    ASSERT_TRUE(p.formatter.current_items(page));
    const ActiveItemList& items = page->active.items;
    // One mark for the line (not one per word), then the highlight's span.
    std::vector<uint8_t> flags;
    for (uint32_t i = 0; i < items.count(); ++i)
        flags.push_back(items[i].flags);
    ASSERT_EQ(flags, (std::vector<uint8_t> {0, ACTIVE_ITEM_MARK}));
    const ActiveItem& span = items[0];
    const ActiveItem& mark = items[1];
    ASSERT_TRUE(span.action && mark.action);
    EXPECT_EQ(span.action->method_atom(), HIGHLIGHT_METHOD_ATOM);
    EXPECT_EQ(mark.action->value(), int32_t(highlight));
    EXPECT_EQ(mark.bounds.x, 2);

    // No note asked for: nothing; the note asked for: a tip over the mark.
    ASSERT_TRUE(p.formatter.add_note_tip_item(*page));
    EXPECT_EQ(items.count(), 2u);
    page->active.note_index = int32_t(note);
    ASSERT_TRUE(p.formatter.add_note_tip_item(*page));
    ASSERT_EQ(items.count(), 3u);
    const ActiveItem& tip = items[2];
    // Grown by interface metric 11 on every side.
    const int32_t m = ui_metric(11);
    Rect grown = mark.bounds;
    grown.inflate(m, m, m, m);
    EXPECT_EQ(tip.bounds, grown);
    EXPECT_TRUE(tip.flags & ACTIVE_ITEM_TIP);
    EXPECT_EQ(link_of(tip), u"display_tip(\"see \\\"there\\\"\",1)");
}

// The offset of a word's run on the page, and the offset just after it.
uint32_t word_offset(ItemsPage& p, const std::u16string& word, bool after = false)
{
    for (FlowCursor c = p.page->flow.cursor_at_start(); !c.at_end(); c.advance())
        if (c.kind() == FLOW_TEXT && text_of(c.text_run()->text) == word)
            return c.offset() + (after ? uint32_t(word.size()) : 0);
    ADD_FAILURE() << "no such word";
    return 0;
}

TEST(ActiveItems, HighlightsLinkTheirTextAsOneItemEach)
{
    struct Case {
        const char* label;
        std::u16string body;
        std::vector<std::pair<std::u16string, std::u16string>> highlights; // first, last word
        std::vector<std::u16string> titles; // of the items, in order
    };
    const Case cases[] = {
        // A title-only link under a highlight becomes the highlight's script,
        // one item across the link's styles.
        {"a title-only link under a highlight",
            u"<p>before <a title='t'>one <b>two</b> three</a> after</p>", {{u"one", u"three"}},
            {u"t"}},
        {"two highlights side by side", u"<p>aaa bbb ccc ddd</p>",
            {{u"aaa", u"bbb"}, {u"ccc", u"ddd"}}, {u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AnnotationFolder folder;
        ItemsPage p(c.body);
        std::vector<uint32_t> ids;
        for (const auto& [first, last] : c.highlights) {
            const uint32_t id = folder.store->add_bookmark(
                word_offset(p, first), word_offset(p, last, true), 0, 0, 0x31, ANNOTATION_NOTE);
            ASSERT_NE(id, ANNOTATION_NO_RECORD);
            ids.push_back(id);
        }
        p.formatter.bind_annotations(folder.store.get());
        EXPECT_TRUE(p.formatter.invalidate_current_page());
        const ActiveItemList& items = p.items();
        ASSERT_EQ(items.count(), c.titles.size());
        for (uint32_t i = 0; i < items.count(); ++i) {
            ASSERT_TRUE(items[i].action);
            EXPECT_EQ(text_of(items[i].action->title()), c.titles[i]);
            if (c.titles[i].empty()) {
                EXPECT_EQ(items[i].action->value(), int32_t(ids[i]));
            } else {
                EXPECT_EQ(items[i].action->kind(), uint32_t(LINK_ACTION_SCRIPT));
            }
        }
    }
}

// ---- page scripts ----

// The scripts of the page's controls by the control's order of making.
struct Scripts : PageScriptSource {
    std::map<const ScriptObject*, std::u16string> code;
    bool page_script(ScriptObject& object, int32_t, ScriptText& out) override
    {
        auto it = code.find(&object);
        if (it == code.end())
            return false;
        out = ScriptText(std::u16string_view(it->second));
        return true;
    }
};

// A page of three controls followed by enough text for a second page.
std::u16string controls_and_pages()
{
    std::u16string body = u"<p><input name=a> <input name=b> <input name=c></p>";
    for (int i = 0; i < 60; ++i)
        body += u"<p>paragraph of text to fill pages</p>";
    return body;
}

TEST(PageScripts, TheWalkCallsEachScriptObjectUntilAScriptMovesClosesOrEndsThePage)
{
    enum Act { NOTHING, MOVE, CLOSE, END };
    struct Case {
        const char* label;
        Act act;
        size_t at; // the call that acts
        size_t calls;
    };
    const Case cases[] = {
        {"every object", NOTHING, 0, 3},
        {"a script moves to the next page", MOVE, 1, 1},
        {"a script closes the document", CLOSE, 2, 2},
        {"a script ends the formatter with its frame", END, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ItemsPage p(controls_and_pages());
        ASSERT_EQ(p.controls.form.made.size(), 3u);
        struct Callback : PageScriptCallback {
            ItemsPage& page;
            const Case& what;
            std::vector<const ScriptObject*> seen;
            int32_t value = 0;
            Callback(ItemsPage& p, const Case& c)
                : page(p)
                , what(c)
            {
            }
            void run_page_script(PageFormatter& formatter, ScriptObject& object, int32_t v) override
            {
                seen.push_back(&object);
                value = v;
                if (seen.size() != what.at)
                    return;
                if (what.act == MOVE) {
                    EXPECT_TRUE(formatter.move(MOVE_NEXT_DISPLAYED));
                } else if (what.act == CLOSE) {
                    formatter.reset();
                } else if (what.act == END) {
                    page.owned.reset();
                }
            }
        } callback(p, c);
        p.formatter.run_page_scripts(callback, 2);
        ASSERT_EQ(callback.seen.size(), c.calls);
        for (size_t i = 0; i < c.calls; ++i)
            EXPECT_EQ(callback.seen[i], &p.controls.form.made[i]->face);
        EXPECT_EQ(callback.value, 2);
        if (c.act == MOVE) {
            EXPECT_NE(p.formatter.current_page_offset(), 0);
        }
    }
}

// A script box whose global is a property object, the engine held to a
// small budget so that runaway scripts end soon.
struct ScriptBox {
    ScriptHeap heap;
    ScriptEngine engine;
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope {heap};

    ScriptBox()
    {
        engine.limits().max_steps = 2000000;
        EXPECT_EQ(engine.init_globals(heap, global, nullptr), 0);
        scope.push(global, true);
    }
    ~ScriptBox()
    {
        scope.release_all();
        heap.release(global);
    }
    bool has_global(const char16_t* name)
    {
        ScriptValue v = SCRIPT_NONE;
        ScriptStack probe(heap);
        probe.push(global, true);
        const int32_t st = probe.lookup(MemberName::from_text(ScriptText(name)), v);
        bool found = st == 0 && v != SCRIPT_NONE && value_kind(v) != SV_UNDEFINED;
        if (v != SCRIPT_NONE)
            heap.release(v);
        return found;
    }
    int32_t run(const SharedWString& code)
    {
        ScriptProgramRef program = ScriptProgram::make();
        ScriptCompileError compile_error;
        if (!compile_script(ScriptText(code), *program, compile_error))
            return SS_CANNOT_PARSE;
        ScriptError error;
        return engine.run(heap, *program, scope, global, nullptr, nullptr, error);
    }
    // The text of a global, or "<unset>".
    std::u16string global_text(const char16_t* name)
    {
        ScriptObject* object = heap.object_at(global).object;
        MemberRef ref;
        ScriptStatus st;
        object->resolve_member(st, MemberName::from_text(ScriptText(name)), ref, false);
        ScriptValue v = SCRIPT_NONE;
        if (st.ok())
            object->get_value(st, ref, heap, v, SV_ANY);
        if (!st.ok() || v == SCRIPT_NONE)
            return u"<unset>";
        ScriptText t;
        heap.to_text(v, t);
        heap.release(v);
        return text_of(t);
    }
};

TEST(PageScripts, ATipScriptHandsDisplayTipTheNoteTextExactly)
{
    // Notes come from annotation files, which are outside input: no text
    // may end the quoted string and run as script.
    const std::u16string texts[] = {
        u"plain",
        u"\"); shown = 'hacked'; (\"",
        u"'); shown = 'hacked'; ('",
        u"back\\slash at the end\\",
        u"lines\r\nand\nmore\r",
        std::u16string(u"nul\0inside", 10),
        u"separators \u2028 and \u2029 and \u0085",
        u"tab\tand </script> and \\u0041",
    };
    // Every character of the first 256 and a few beyond them.
    std::vector<std::u16string> all(std::begin(texts), std::end(texts));
    for (char16_t c = 0; c < 0x100; ++c)
        all.push_back(std::u16string(u"a") + c + u"b");
    all.push_back(std::u16string(u"lone ") + char16_t(0xD800) + u" surrogate");
    for (char16_t c : {u'\u00A0', u'\u2028', u'\uFEFF', u'\uFFFF'})
        all.push_back(std::u16string(u"a") + c + u"b");
    for (const std::u16string& text : all) {
        ScriptBox box;
        ASSERT_EQ(box.run(SharedWString(u"var shown = 0; var style = 0; function display_tip(t, n) "
                                        u"{ shown = t; style = n; }")),
            SS_OK);
        const SharedWString script
            = tip_script(SharedWString(text.data(), uint32_t(text.size())), 1);
        EXPECT_EQ(box.run(script), SS_OK) << utf8_of(text.data(), text.size());
        // Control characters the language's strings cannot hold show as spaces.
        std::u16string shown = text;
        for (char16_t& c : shown)
            if ((c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7F)
                c = u' ';
        EXPECT_EQ(box.global_text(u"shown"), shown) << utf8_of(text.data(), text.size());
        EXPECT_EQ(box.global_text(u"style"), u"1");
    }
}

TEST(PageScripts, RunawayScriptsEndWithTheEngineStatusAndThePageStaysUsable)
{
    struct Case {
        const char* label;
        std::u16string code;
        int32_t status;
    };
    const Case cases[] = {
        {"a loop that never ends", u"while (1) { }", SS_NO_RESOURCES},
        {"a recursion without end", u"function f() { return f(); } f();", SS_NO_RESOURCES},
        // Texts stop at the engine's bound on a text's length.
        {"a text that doubles for ever", u"var s = 'x'; while (1) s = s + s;", SS_NO_MEMORY},
        {"a script that does not compile", u"if (", SS_CANNOT_PARSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The controls' members live in the box's heap: it goes last.
        ScriptBox box;
        ItemsPage p(controls_and_pages());
        ASSERT_EQ(p.controls.form.made.size(), 3u);
        Scripts scripts;
        // The first control fails; the others still run, with the control as this.
        scripts.code[&p.controls.form.made[0]->face] = c.code;
        scripts.code[&p.controls.form.made[1]->face] = u"first_ran = 1;";
        scripts.code[&p.controls.form.made[2]->face] = u"this.seen = 1; second_ran = 1;";
        PageScriptRunner runner(box.engine, box.heap, box.scope, scripts);
        EXPECT_EQ(runner.run(p.formatter, 2), c.status);
        EXPECT_EQ(runner.run_count(), 3u);
        EXPECT_EQ(runner.failure_count(), 1u);
        EXPECT_EQ(runner.last_status(), 0);
        EXPECT_TRUE(box.has_global(u"first_ran"));
        EXPECT_TRUE(box.has_global(u"second_ran"));
        MemberRef ref;
        ScriptStatus st;
        p.controls.form.made[2]->face.resolve_member(
            st, MemberName::from_text(ScriptText(u"seen")), ref, false);
        EXPECT_TRUE(st.ok());
        // The page is as it was: its items build, it draws and it turns.
        EXPECT_EQ(p.items().count(), 3u);
        EXPECT_TRUE(p.drawing.draw_page(*p.page, false));
        EXPECT_TRUE(p.formatter.move(MOVE_NEXT_DISPLAYED));
    }
}

} // namespace
} // namespace quil::test
