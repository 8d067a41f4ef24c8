// The page browser's side of audio link playlists: item links resolved
// against the page as its own links are, and an item's stream the Ogg data
// its link names in a book opened through the document manager.
#include "browser/playlist_documents.h"

#include "browser/tests/frame_fixture.h"
#include "database/link_playlist.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

struct PlaylistRig {
    test::BookFolder folder;
    DocumentManager manager;
    PlaylistDocuments links {manager};
    LinkPlaylist playlist {&links};
    std::string book;
    uint32_t ogg_record = 0;

    PlaylistRig()
    {
        test::BookBuilder builder;
        builder.text = "<html><body><p>Songs</p></body></html>";
        test::PdbImage image = builder.image();
        ogg_record = uint32_t(image.records.size());
        image.records.push_back(test::bytes("OggS and the rest of a stream"));
        book = folder.write("songs.prc", image.build());
    }
};

// A resolved link as a path and its fragment (the link itself is kept in
// its encoded form).
std::string shown(const SharedWString& link)
{
    OebLink parsed;
    SharedWString fragment;
    (void)link_fragment_part(link, fragment);
    if (!parsed.parse_link_form(link))
        return "(no link)";
    String path;
    parsed.to_string(path);
    return path_to_utf8(path) + test::narrow(fragment);
}

TEST(PlaylistDocuments, LinksResolveAgainstThePageAsItsOwnLinksDo)
{
    PlaylistRig rig;
    const SharedWString base = test::wide(rig.book);
    const std::string folder = rig.folder.path("");
    struct Case {
        const char* link;
        const char* resolved; // null: does not resolve
    } cases[] = {
        {"songs.prc$5", "songs.prc$5"},
        {"other.prc$eo=media/a.ogg", "other.prc$eo=media/a.ogg"},
        {"sub/more.prc$1", "sub/more.prc$1"},
        // A book's page does not reach out of the book's folder.
        {"../songs.prc$5", nullptr},
        {"/etc/passwd", nullptr},
        {"file:///etc/passwd", nullptr},
    };
    for (const Case& c : cases) {
        SharedWString out;
        const bool ok = rig.links.resolve_link(test::wide(c.link), base, out);
        EXPECT_EQ(ok, c.resolved != nullptr) << c.link;
        if (ok && c.resolved) {
            EXPECT_EQ(shown(out), folder + c.resolved) << c.link;
        }
    }
}

TEST(PlaylistDocuments, ItemsPlayTheOggDataTheirLinksNameInABook)
{
    PlaylistRig rig;
    const std::string ogg = "songs.prc$" + std::to_string(rig.ogg_record);
    const std::string list = ogg + "|First;songs.prc$1|Text;missing.prc$1;songs.prc;"
        + "songs.prc$eo=media/absent.ogg";
    ASSERT_TRUE(rig.playlist.set_from_text(test::wide(list), test::wide(rig.book)));
    ASSERT_EQ(rig.playlist.count(), 5u);
    SharedWString name;
    rig.playlist.name(0, name);
    EXPECT_EQ(test::narrow(name), "First");
    const bool plays[] = {true, false, false, false, false};
    for (uint32_t i = 0; i < rig.playlist.count(); ++i) {
        Ref<AudioStream> stream = rig.playlist.item(i);
        EXPECT_EQ(stream != nullptr, plays[i]) << i;
    }
    // The stream holds a copy of the bytes: the book goes with its last hold.
    Ref<AudioStream> stream = rig.playlist.item(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(rig.manager.document_count(), 0u);
    EXPECT_EQ(rig.playlist.item(5), nullptr);
    // Only links to files open a document.
    EXPECT_EQ(rig.links.open_audio_stream(SharedWString(u"oeb:library$1")), nullptr);
}

} // namespace
} // namespace quil
