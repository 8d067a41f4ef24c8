// The audio link playlist: "link|name;" texts, resolution against the page's
// link, item names and streams, and the failures that end parsing.
#include "database/link_playlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// The length is passed along with the characters, so the result does not depend on finding a
// terminating zero.
SharedWString w(const std::u16string& s)
{
    return SharedWString(s.c_str(), uint32_t(s.size()));
}

std::u16string u(const SharedWString& s)
{
    // chars() may be null, and building a std::u16string from a null pointer is undefined, so an
    // empty literal takes its place.
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// Every call fails or answers -1, because the tests look only at whether a stream was returned and
// at its reference count.
class NullStream final : public AudioStream {
public:
    bool format(int32_t*, int32_t*, bool*, bool*, int32_t*) override { return false; }
    bool read(void*, uint32_t, uint32_t*) override { return false; }
    bool is_valid() override { return false; }
    int32_t length_seconds() override { return -1; }
    int32_t position_seconds() override { return -1; }
    bool seek_seconds(int32_t) override { return false; }
};

// Resolves "rel" against "base/dir/page" by replacing the last segment;
// links holding a space do not resolve.
struct Manager : PlaylistDocumentManager {
    // Each link that open_audio_stream is asked for, in call order, including those it refuses.
    std::vector<std::u16string> opened;
    bool resolve_link(
        const SharedWString& link, const SharedWString& base, SharedWString& out) override
    {
        std::u16string l = u(link), b = u(base);
        if (l.empty() || l.find(u' ') != std::u16string::npos)
            return false;
        // A colon marks a link as absolute, and it is kept whole. Otherwise "a.ogg" against
        // "book:/x/page.html" keeps the base up to its last slash, "book:/x/", and gives
        // "book:/x/a.ogg". A base without a slash adds nothing.
        if (l.find(u':') == std::u16string::npos) {
            size_t slash = b.rfind(u'/');
            l = b.substr(0, slash == std::u16string::npos ? 0 : slash + 1) + l;
        }
        out = w(l);
        return true;
    }
    Ref<AudioStream> open_audio_stream(const SharedWString& link) override
    {
        opened.push_back(u(link));
        if (u(link).find(u"missing") != std::u16string::npos)
            return nullptr;
        return make_counted<NullStream>();
    }
};

// One list serves all the cases, so each set_from_text must replace the items of the case before.
// The last case shows this, since its empty text has to bring the count back to 0.
TEST(LinkPlaylist, ParsesLinksAndNames)
{
    Manager m;
    LinkPlaylist list(&m);
    const SharedWString base = w(u"book:/x/page.html");
    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::u16string>> items; // link, name
    };
    // The first bar ends the link, and later bars belong to the name, so "A|B" stays whole. A
    // closing semicolon adds no item, a bar with nothing after it gives an empty name, and an
    // empty text is a valid list of no items.
    const Case cases[] = {
        {u"a.ogg;b.ogg;c.ogg",
            {{u"book:/x/a.ogg", u""}, {u"book:/x/b.ogg", u""}, {u"book:/x/c.ogg", u""}}},
        {u"a.ogg|One;b.ogg|Two;c.ogg|Three",
            {{u"book:/x/a.ogg", u"One"}, {u"book:/x/b.ogg", u"Two"}, {u"book:/x/c.ogg", u"Three"}}},
        {u"a.ogg|First;", {{u"book:/x/a.ogg", u"First"}}},
        {u"http://s/z.ogg|A|B", {{u"http://s/z.ogg", u"A|B"}}},
        {u"a.ogg|", {{u"book:/x/a.ogg", u""}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        ASSERT_TRUE(list.set_from_text(w(c.text), base));
        // This must stop the case on a mismatch, since the loop below indexes c.items by the
        // list's own count.
        ASSERT_EQ(list.count(), c.items.size());
        for (uint32_t i = 0; i < list.count(); ++i) {
            SharedWString name, link;
            list.name(i, name);
            list.link(i, link);
            EXPECT_EQ(u(link), c.items[i].first);
            EXPECT_EQ(u(name), c.items[i].second);
        }
        // count() is one past the last index: the name stays empty and item() returns null there.
        SharedWString past;
        list.name(list.count(), past);
        EXPECT_TRUE(past.is_empty());
        EXPECT_EQ(list.item(list.count()), nullptr);
    }
}

// "a.ogg" is stored, "bad link.ogg" fails on its space, and "c.ogg" is never reached, which leaves
// one item. The second call fails on its very first link and leaves none, so the items of the
// earlier call are dropped even when parsing fails.
TEST(LinkPlaylist, UnresolvableLinkEndsParsingKeepingEarlierItems)
{
    Manager m;
    LinkPlaylist list(&m);
    EXPECT_FALSE(list.set_from_text(w(u"a.ogg|A;bad link.ogg|B;c.ogg"), w(u"book:/p")));
    ASSERT_EQ(list.count(), 1u);
    SharedWString name;
    list.name(0, name);
    EXPECT_EQ(u(name), u"A");
    EXPECT_FALSE(list.set_from_text(w(u";a.ogg"), w(u"book:/p"))); // an empty link
    EXPECT_EQ(list.count(), 0u);
}

TEST(LinkPlaylist, ItemsOpenThroughTheDocumentManager)
{
    Manager m;
    LinkPlaylist list(&m);
    ASSERT_TRUE(list.set_from_text(w(u"one.ogg;missing.ogg"), w(u"book:/d/p")));
    Ref<AudioStream> s = list.item(0);
    ASSERT_NE(s, nullptr);
    // A count of 1 means the caller holds the only reference; the list does not keep the stream it
    // opened.
    EXPECT_EQ(s->references(), 1);
    s.reset();
    EXPECT_EQ(list.item(1), nullptr);
    // There is one entry for each item() call on this list, so parsing opened nothing, and the
    // manager received resolved links rather than the texts as written.
    EXPECT_EQ(m.opened, (std::vector<std::u16string> {u"book:/d/one.ogg", u"book:/d/missing.ogg"}));

    // Without a manager no link can be resolved, so parsing fails and there is nothing to open.
    LinkPlaylist orphan(nullptr);
    EXPECT_FALSE(orphan.set_from_text(w(u"a.ogg"), w(u"b")));
    EXPECT_EQ(orphan.item(0), nullptr);
}

} // namespace
} // namespace quil
