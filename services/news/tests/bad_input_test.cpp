// Hostile pages and scripts: bytes of any kind, tags and comments that
// never end, attribute values of 10 MB, 100,000 nested elements, numbers of
// any size. Every operation ends with the Parts' codes and no crash.
#include "services/news/block_pattern.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/tests/news_fixture.h"
#include "services/news/url_extraction.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quil {
namespace {

using test::block_dtd;
using test::wide;

// Builds the script element x by hand under node 0, with the markers begin "<p>" and end "</p>"
// that the searches and range operations look for. Any non-null extra_child adds a blocks child
// holding a pattern; the argument's own text is not read. The returned node index is what the
// operations take as their script element.
uint32_t add_action(GrabberChannel& channel, const char* extra_child)
{
    MarkupDocument& s = channel.script;
    uint32_t x = s.add_element(0, String(u"x"), 0, 0, false);
    // No parser runs over these nodes, so the closed flag is set by hand here and in each child.
    s.node(x).closed = 1;
    auto child = [&](const char16_t* name, const char16_t* text) {
        uint32_t e = s.add_element(x, String(name), 0, 0, false);
        s.node(e).closed = 1;
        (void)s.add_text(e, String(text), true);
    };
    child(u"begin", u"<p>");
    child(u"end", u"</p>");
    if (extra_child)
        child(u"blocks", u"+div(0){-p(0){}}+table(1)tr(0){}");
    return x;
}

// Every action over the page; the extract-url loop takes at most a link a tag.
void run_everything(const std::string& page)
{
    // A fresh channel, so neither script nodes nor errors carry over from the page before.
    GrabberChannel channel;
    uint32_t x = add_action(channel, "blocks");
    TextScanner text;
    static_cast<String&>(text) = wide(page);
    TextWindow window;
    goto_top(text, window);
    (void)goto_marker(channel.script, text, window, x);
    (void)goto_scope(channel.script, text, window, x);
    // The marker and scope searches may have moved the position and the window, so both go back to
    // the whole page before the next operation.
    goto_top(text, window);
    (void)erase_range(channel.script, text, window, x);
    goto_top(text, window);
    UrlList list;
    // Bounds the loop below: an extraction that stopped advancing would fail the assertion instead
    // of hanging the test. The count starts at 1, so a page without any '<' still has room for one
    // link. The page of 100,000 '<' inside a paragraph gives 100,003.
    size_t tags = 1, taken = 0;
    for (char c : page)
        tags += c == '<';
    while (!extract_url(channel, text, window, x, list))
        ASSERT_LE(++taken, tags);
    (void)extract_blocks_url(channel, text, x, list, &block_dtd());
    seek_fragment(channel, text, String(u"top"));
    String url;
    (void)feed_image_url(text, url);
}

TEST(GrabberBadInput, PagesOfAnyShapeEndWithoutACrash)
{
    // The seed is fixed, so a failure on the 65,536 random bytes comes back with the same bytes on
    // the next run.
    std::mt19937 random(64);
    std::string binary(1 << 16, '\0');
    for (char& c : binary)
        c = char(random());
    const std::string pages[] = {
        binary,
        "<a href='never closed",
        "<a href=x><!-- a comment that never ends <a href=y>",
        "<![CDATA[ open <a href=z>",
        "<a href=\"" + std::string(10 << 20, 'v') + "\">long</a><a href=after>a</a>",
        "<p>" + std::string(100000, '<') + "</p>",
        std::string(200000, '>') + "<a href=last>l</a>",
        "<script>" + std::string(100000, 'x') + "<a href=in></a>",
    };
    for (const std::string& page : pages)
        run_everything(page);
}

TEST(GrabberBadInput, AHundredThousandNestedElements)
{
    std::string page;
    // Opens 200,000 elements and closes none; the one link sits at the innermost level.
    for (int i = 0; i < 100000; ++i)
        page += "<div><p>";
    page += "<a href=deep>deep</a>";
    run_everything(page);
    // And a script that deep: its walks keep their own stacks.
    std::string script;
    // The from value has twenty digits, more than an int32_t holds, and the iterate elements nest
    // without an end tag, so goal lies under all of them.
    for (int i = 0; i < 100000; ++i)
        script += "<e action='iterate' from='99999999999999999999'>";
    script += "<goal action='extract-url'/>";
    MarkupDocument doc;
    String text = wide(script);
    doc.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)doc.parse(text);
    uint32_t first = NO_NODE, goal = NO_NODE;
    for (uint32_t i = 0; i < doc.node_count(); ++i) {
        const MarkupNode& n = doc.node_unchecked(i);
        if (n.kind != NODE_ELEMENT)
            continue;
        // Node order puts the outermost iterate first, which is where loop_setup has to start to
        // reach goal through the whole depth.
        if (first == NO_NODE)
            first = i;
        if (doc.value_is(n, "goal"))
            goal = i;
    }
    ASSERT_NE(goal, NO_NODE);
    int32_t from, max;
    // loop_setup goes down through the iterate elements and answers the first action that is not
    // one. The oversized from is held at INT32_MAX rather than wrapping.
    EXPECT_EQ(loop_setup(doc, first, from, max), goal);
    EXPECT_EQ(from, INT32_MAX);
    EXPECT_EQ(scope_root(doc, goal), doc.node_unchecked(goal).parent); // it iterates
    String found;
    EXPECT_FALSE(script_child_text(doc, first, u"nothing", found));
}

TEST(GrabberBadInput, ScriptFilesOfAnyBytes)
{
    namespace fs = std::filesystem;
    fs::path folder = test::scratch_path("quil-grabber-bad-scripts");
    fs::create_directories(folder);
    std::mt19937 random(7);
    for (int k = 0; k < 20; ++k) {
        std::string bytes(size_t(random() % 5000), '\0');
        for (char& c : bytes)
            c = char(random());
        // Odd rounds put the random bytes inside the user-agent element, so that they reach the
        // field checked below; even rounds test bytes that need not resemble a script at all.
        if (k % 2)
            bytes = "<feedharbor-config><enews><user-agent>" + bytes;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before load_script opens it.
        std::ofstream(folder / "s.enews", std::ios::binary) << bytes;
        GrabberChannel channel;
        load_script(channel, String((folder / "s.enews").u16string().c_str()));
        // Whatever the bytes were, the channel must end up with a script document.
        EXPECT_TRUE(channel.holds_script());
        for (char16_t u : utf16_of(channel.user_agent))
            EXPECT_GE(u, 0x20) << "a control character reached the user agent";
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace quil
