// The cart: adding, identifiers of known texts, removing and emptying, the
// one cart of a list store, the script operations with their messages,
// reloads and the submit link, the export file's bytes, and where an
// export may write (the file the user chose, or a new file in the export
// folder, never the path a page names).
#include "bookfile/oeb_link.h"
#include "core/files/path_text.h"
#include "platform/ui/kit/fake_kit.h"
#include "readerctl/cart.h"
#include "readerctl/tests/page_test_util.h"
#include "resources/string_ids.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::w;

// Tests the cart at three levels: the Cart itself, the script operations cart_add, cart_remove,
// cart_reset, cart_submit and cart_export over a ReaderListStore, and the FrameCartHost that links
// them to a window. The operations change the store's single cart and report through a CartHost,
// which most of these tests replace with a recording one to read back messages, reloads and links.
// Cart contents are compared as one string, an identifier following its text after a # and each
// item ending in a semicolon. Export tests write real files in scratch folders and compare them
// with the cart's own bytes.
std::u16string items_of(const Cart& cart)
{
    std::u16string out;
    for (uint32_t i = 0; i < cart.count(); ++i) {
        out += std::u16string(cart.text(i).chars(), cart.text(i).length());
        if (cart.id(i).length())
            out += u"#" + std::u16string(cart.id(i).chars(), cart.id(i).length());
        out += u";";
    }
    return out;
}

// A file that cannot be opened gives an empty vector, which never equals an export, since even an
// empty cart writes a heading.
std::vector<uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Starts with the byte order mark FF FE and writes the low byte of each unit first, so "a" becomes
// 61 00.
std::vector<uint8_t> utf16le_with_mark(const std::u16string& text)
{
    std::vector<uint8_t> bytes {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// Without further setup the chooser is null and the folder empty, which leaves an export nowhere
// to write; export tests set one or both.
class RecordingHost : public CartHost {
public:
    void show_information(uint32_t caption_id, uint32_t text_id) override
    {
        messages.push_back({caption_id, text_id});
    }
    void reload_current_document() override { ++reloads; }
    void open_link(const SharedWString& link) override
    {
        links.push_back(std::u16string(link.chars(), link.length()));
    }
    ExportFileChooser* export_chooser() override { return chooser; }
    std::string export_folder() override { return folder; }

    std::vector<std::pair<uint32_t, uint32_t>> messages;
    int reloads = 0;
    std::vector<std::u16string> links;
    ExportFileChooser* chooser = nullptr;
    std::string folder;
};

// The steps run on one cart and build on each other. Texts are compared with regard to case, and a
// repeated text never makes a second item but replaces the identifier: "a2" takes the place of
// "a1", and an empty one removes it. The answer is false only when an identifier is given to a
// known text that had none, although the identifier is stored even then.
TEST(Cart, AddKeepsTextsUniqueAndTheirIdentifiersUpToDate)
{
    struct Step {
        const char16_t* text;
        const char16_t* id;
        bool added;
        const char16_t* items;
    };
    const Step steps[] = {
        {u"aspirin", u"", true, u"aspirin;"},
        {u"aspirin", u"", true, u"aspirin;"},
        {u"Aspirin", u"", true, u"aspirin;Aspirin;"},
        // A known text without identifier takes one: no.
        {u"aspirin", u"a1", false, u"aspirin#a1;Aspirin;"},
        {u"aspirin", u"a2", true, u"aspirin#a2;Aspirin;"},
        {u"aspirin", u"", true, u"aspirin;Aspirin;"},
        {u"warfarin", u"w", true, u"aspirin;Aspirin;warfarin#w;"},
    };
    Cart cart(w(u"list"));
    for (const Step& s : steps) {
        EXPECT_EQ(cart.add(w(s.text), w(s.id)), s.added) << std::string(s.text, s.text + 3);
        EXPECT_EQ(items_of(cart), s.items);
    }
}

// Items after a removed one move up: once "a" is gone, "c" is at position 1, which is why the
// second removal takes it. With three items, position 3 is the first one outside.
TEST(Cart, RemoveTakesOnlyPositionsInsideTheList)
{
    Cart cart(w(u"list"));
    for (const char16_t* t : {u"a", u"b", u"c"})
        cart.add(w(t), w(u""));
    cart.add(w(u"b"), w(u"id"));
    EXPECT_FALSE(cart.remove(3));
    EXPECT_FALSE(cart.remove(-1));
    EXPECT_EQ(items_of(cart), u"a;b#id;c;");
    EXPECT_TRUE(cart.remove(0));
    EXPECT_EQ(items_of(cart), u"b#id;c;");
    EXPECT_TRUE(cart.remove(1));
    EXPECT_EQ(items_of(cart), u"b#id;");
    cart.reset();
    EXPECT_EQ(cart.count(), 0u);
    // After the reset "b" is new again and comes back without its old identifier, so nothing of
    // the emptied list is remembered.
    EXPECT_TRUE(cart.add(w(u"b"), w(u"")));
    EXPECT_EQ(items_of(cart), u"b;");
}

// The first name asked for names the cart, and any later name returns the same cart. The message
// follows the cart's own name, while cart_submit gets no store and can only look at the name it is
// given.
TEST(Cart, OneCartPerStoreUnderItsFirstName)
{
    ReaderListStore store;
    RecordingHost host;
    EXPECT_EQ(store.cart(), nullptr);
    ASSERT_TRUE(cart_add(store, host, w(u"list"), w(u"aspirin"), w(u"")));
    Cart* cart = store.cart();
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(store.get_cart(w(u"interactions")), cart);
    EXPECT_EQ(std::u16string(cart->name().chars(), cart->name().length()), u"list");
    // The cart keeps its name: the item message, yet the interactions link.
    ASSERT_TRUE(cart_add(store, host, w(u"interactions"), w(u"warfarin"), w(u"")));
    EXPECT_TRUE(cart_submit(host, w(u"interactions"), w(u"My list")));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1],
        std::make_pair(uint32_t(STR_CONFIRMATION), uint32_t(STR_THE_ITEM_HAS_BEEN_SUCCESSFULLY)));
    ASSERT_EQ(host.links.size(), 1u);
    EXPECT_EQ(host.links[0], u"oeb:cart?name=interactions&action=submit&title=My%20list");
}

TEST(Cart, ScriptOperationsTellTheUserAndTheFrame)
{
    ReaderListStore store;
    RecordingHost host;
    using Message = std::pair<uint32_t, uint32_t>;
    // A cart named "interactions" reports a drug where other names report an item. Adding a text
    // again still counts as success and shows the message again.
    const Message drug {STR_CONFIRMATION, STR_THE_DRUG_HAS_BEEN_ADDED};

    EXPECT_TRUE(cart_add(store, host, w(u"interactions"), w(u"aspirin"), w(u"")));
    EXPECT_TRUE(cart_add(store, host, w(u"interactions"), w(u"aspirin"), w(u"")));
    EXPECT_EQ(host.messages, (std::vector<Message> {drug, drug}));
    // An identifier for a known text that had none: no, and no message.
    EXPECT_FALSE(cart_add(store, host, w(u"interactions"), w(u"aspirin"), w(u"A")));
    EXPECT_EQ(host.messages.size(), 2u);

    // Only position 0 exists, so this removal is refused and must not reload the page either.
    EXPECT_FALSE(cart_remove(store, host, w(u"interactions"), 1));
    EXPECT_EQ(host.reloads, 0);
    EXPECT_TRUE(cart_remove(store, host, w(u"interactions"), 0));
    EXPECT_EQ(host.reloads, 1);
    // An empty cart is reset without a reload; a full one reloads.
    EXPECT_TRUE(cart_reset(store, host, w(u"interactions")));
    EXPECT_EQ(host.reloads, 1);
    cart_add(store, host, w(u"interactions"), w(u"x"), w(u""));
    EXPECT_TRUE(cart_reset(store, host, w(u"interactions")));
    EXPECT_EQ(host.reloads, 2);
    EXPECT_EQ(store.cart()->count(), 0u);
}

// The name must match exactly, so "Interactions" with a capital is refused and opens no link. The
// hostile title contains separators of its own; left unencoded, its "&" would start further
// parameters and the count below would be more than three.
TEST(Cart, OnlyThePrescriptionIsSubmittedWithItsTitleKeptInOneParameter)
{
    struct Case {
        const char16_t* name;
        const char16_t* title;
        bool submitted;
    };
    const Case cases[] = {
        {u"interactions", u"", true},
        {u"interactions", u"My list", true},
        {u"interactions", u"A&action=x#y%+z?name=other", true},
        {u"interactions", u"caf\u00E9 \u4E00", true},
        {u"Interactions", u"t", false},
        {u"list", u"t", false},
        {u"", u"t", false},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        EXPECT_EQ(cart_submit(host, w(c.name), w(c.title)), c.submitted);
        if (!c.submitted) {
            EXPECT_TRUE(host.links.empty());
            continue;
        }
        ASSERT_EQ(host.links.size(), 1u);
        const std::u16string& link = host.links[0];
        const std::u16string start = u"oeb:cart?name=interactions&action=submit&title=";
        ASSERT_EQ(link.substr(0, start.size()), start);
        // Read back as the factory reads a cart link: three parameters, the
        // title decoded to what was given.
        ChunkArray<int32_t> codes;
        ChunkArray<SharedWString> values;
        ASSERT_TRUE(parse_link_parameters(
            SharedWString(link.data(), uint32_t(link.size())), codes, values));
        // The three are name, action and title in that order. The value at index 2 is still
        // percent-encoded and is decoded before it is compared.
        ASSERT_EQ(codes.count(), 3u);
        SharedWString title;
        ASSERT_TRUE(link_percent_decode(values[2], title));
        // An empty title may have no character pointer, and a string must not be built from null,
        // so an empty literal stands in.
        EXPECT_EQ(std::u16string(title.chars() ? title.chars() : u"", title.length()),
            std::u16string(c.title));
    }
}

// Lines end in CR LF, except that nothing follows the closing tag. The id attribute is left out
// for an item without identifier, quotes are escaped inside attributes, and the accented letter is
// written as itself.
TEST(Cart, TheExportFileBytes)
{
    Cart empty(w(u"my \"list\""));
    EXPECT_EQ(empty.xml_bytes(),
        utf16le_with_mark(
            u"<?xml version=\"1.0\" ?>\r\n<cart name=\"my &quot;list&quot;\">\r\n</cart>"));
    Cart cart(w(u"interactions"));
    cart.add(w(u"A & <B>"), w(u""));
    cart.add(w(u"caf\u00E9"), w(u"id\"1"));
    EXPECT_EQ(cart.xml_bytes(),
        utf16le_with_mark(u"<?xml version=\"1.0\" ?>\r\n<cart name=\"interactions\">\r\n"
                          u"<item>A &amp; &lt;B&gt;</item>\r\n"
                          u"<item id=\"id&quot;1\">caf\u00E9</item>\r\n</cart>"));
}

// The path the page asks for and the file the user picks differ, so the test can tell which one
// was written. The picked file already has contents, and the exact byte comparison shows that they
// were replaced and not added to.
TEST(Cart, AnExportWritesWhereTheUserChose)
{
    const fs::path folder = test::scratch_path("cart-export");
    fs::create_directories(folder / "exports");
    const fs::path chosen = folder / "chosen.xml";
    const fs::path named = folder / "named.xml";
    {
        std::ofstream old(chosen);
        old << "old contents";
    }
    ReaderListStore store;
    RecordingHost host;
    KitExportChooser chooser;
    host.chooser = &chooser;
    host.folder = (folder / "exports").string();
    platform::FakeDialogKit kit;
    cart_add(store, host, w(u"list"), w(u"aspirin"), w(u""));

    kit.answer_file(utf16_from_utf8(chosen.string()));
    std::string written;
    const std::u16string wish = utf16_from_utf8(named.string());
    EXPECT_TRUE(cart_export(store, host, w(u"list"), w(wish.c_str()), &written));
    EXPECT_EQ(written, chosen.string());
    EXPECT_EQ(file_bytes(chosen), store.cart()->xml_bytes());
    ASSERT_EQ(kit.file_requests.size(), 1u);
    // The dialog is one for saving, and it starts in the host's export folder, not in the folder
    // the page named.
    EXPECT_FALSE(kit.file_requests[0].open);
    EXPECT_EQ(kit.file_requests[0].folder, utf16_from_utf8(host.folder));

    // No answer stands for a cancelled dialog: the export fails and the page's path stays
    // unwritten.
    kit.answer_file(std::nullopt);
    EXPECT_FALSE(cart_export(store, host, w(u"list"), w(wish.c_str())));
    EXPECT_FALSE(fs::exists(named));
    fs::remove_all(folder);
}

// Only the last part of the wished path is used, with both kinds of slash as separators. A leading
// dot is dropped, the extension becomes .xml, and a name with nothing left turns into "cart".
TEST(Cart, WithoutADialogAnExportIsANewFileInTheExportFolder)
{
    const fs::path folder = test::scratch_path("cart-export");
    const fs::path exports = folder / "exports";
    fs::create_directories(exports);
    const fs::path outside = folder / "outside.xml";
    ReaderListStore store;
    RecordingHost host;
    host.folder = exports.string();
    cart_add(store, host, w(u"list"), w(u"aspirin"), w(u""));
    struct Case {
        std::u16string wish;
        const char* file;
    };
    // The order matters, because the files pile up in one folder: the second "outside" finds the
    // first and becomes "outside-2.xml", and the empty wish comes after ".." has taken "cart.xml",
    // so it gets "cart-2.xml".
    const Case cases[] = {
        {utf16_from_utf8(outside.string()), "outside.xml"},
        {utf16_from_utf8(outside.string()), "outside-2.xml"},
        {u"../../etc/passwd", "passwd.xml"},
        {u"C:\\Windows\\evil.bat", "evil.xml"},
        {u"..", "cart.xml"},
        {u"", "cart-2.xml"},
        {u".profile", "profile.xml"},
    };
    for (const Case& c : cases) {
        std::string written;
        ASSERT_TRUE(cart_export(store, host, w(u"list"), w(c.wish.c_str()), &written)) << c.file;
        EXPECT_EQ(written, (exports / c.file).string());
        EXPECT_EQ(file_bytes(exports / c.file), store.cart()->xml_bytes()) << c.file;
    }
    EXPECT_FALSE(fs::exists(outside));
    // The parent folder must hold nothing but the exports folder itself, so no wish with "../"
    // left a file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Without an export folder there is nowhere to write.
    host.folder.clear();
    EXPECT_FALSE(cart_export(store, host, w(u"list"), w(u"x.xml")));
    fs::remove_all(folder);
}

// The folder is created on the first call and simply returned when it exists. A trailing slash
// makes no difference to the answer, and an empty or missing data folder gives an empty string,
// which an export treats as having no place to write.
TEST(Cart, TheExportFolderIsMadeInTheDataFolder)
{
    const fs::path data = test::scratch_path("cart-data");
    fs::create_directories(data);
    const std::string folder = cart_export_folder(path_from_utf8(data.string() + "/"));
    EXPECT_EQ(folder, (data / "exports").string());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(cart_export_folder(path_from_utf8(data.string())), folder);
    EXPECT_EQ(cart_export_folder(String(u"/nonexistent-data-folder/x")), "");
    EXPECT_EQ(cart_export_folder(String()), "");
    fs::remove_all(data);
}

// A failed write must reach the caller both through the script operation and from write_xml
// directly.
TEST(Cart, AnExportThatCannotBeWrittenAnswersNo)
{
    ReaderListStore store;
    RecordingHost host;
    host.folder = "/nonexistent-folder-of-exports";
    EXPECT_FALSE(cart_export(store, host, w(u"list"), w(u"x.xml")));
    Cart cart(w(u"list"));
    EXPECT_FALSE(cart.write_xml(String(u"/nonexistent-folder-of-exports/x.xml")));
}

// Each box is kept as three 64-bit numbers, wide enough for the signed caption and the unsigned
// text alike, so that a whole call can be compared at once.
class MessageController : public FrameController {
public:
    bool message_box(int32_t caption, uint32_t text, int32_t style) override
    {
        boxes.push_back({caption, text, style});
        return true;
    }
    std::vector<std::vector<int64_t>> boxes;
};

// Uses the real host with only the controller replaced. With no dialog kit in place the export
// goes to a new file under the data folder; while the fake kit exists, the same call asks the
// user.
TEST(Cart, AWindowsCartHostAsksTheControllerAndTheKit)
{
    const fs::path data = test::scratch_path("cart-data");
    fs::create_directories(data);
    MessageController controller;
    FrameCartHost host(controller, path_from_utf8(data.string()));
    ReaderListStore store;
    ASSERT_TRUE(cart_add(store, host, w(u"list"), w(u"tea"), w(u"")));
    EXPECT_EQ(controller.boxes,
        (std::vector<std::vector<int64_t>> {
            {STR_CONFIRMATION, STR_THE_ITEM_HAS_BEEN_SUCCESSFULLY, 0}}));
    // Without a frame there is nothing to reload or open, and no failure.
    EXPECT_TRUE(cart_remove(store, host, w(u"list"), 0));
    EXPECT_TRUE(cart_submit(host, w(u"interactions"), w(u"")));

    std::string written;
    ASSERT_TRUE(cart_export(store, host, w(u"list"), w(u"/tmp/wish.xml"), &written));
    // Of the wished path "/tmp/wish.xml" only the file name survives.
    EXPECT_EQ(written, (data / "exports" / "wish.xml").string());
    {
        platform::FakeDialogKit kit;
        kit.answer_file(std::nullopt);
        EXPECT_FALSE(cart_export(store, host, w(u"list"), w(u"/tmp/wish.xml")));
        EXPECT_EQ(kit.file_requests.size(), 1u);
    }
    // "wish.xml" exists by now, so a cancelled export that fell back to the folder would have made
    // "wish-2.xml"; its absence shows that cancelling ends the export.
    EXPECT_FALSE(fs::exists(data / "exports" / "wish-2.xml"));
    fs::remove_all(data);
}

// The hosts are added and cleared through the CartStore interface, the one a frame holds, and read
// back from the list store behind it.
TEST(Cart, TheStoreKeepsTheLogHostsOfTheBook)
{
    ReaderListStore store;
    CartStore& hosts = store;
    hosts.add_log_host(w(u"http://127.0.0.1/log"), w(u"q="), 65001);
    ASSERT_EQ(store.log_hosts().size(), 1u);
    EXPECT_EQ(store.log_hosts()[0].encoding, 65001u);
    hosts.clear_log_hosts();
    EXPECT_TRUE(store.log_hosts().empty());
}

} // namespace
} // namespace quil
