// The list of online stores: stores.xml in its cases, the settings entries
// it completes the stores with, saving with and without AutoSignIn, and
// the stores menu.
#include "shell/store_list.h"

#include "core/files/path_text.h"
#include "platform/sys/secrets/secrets.h"
#include "platform/ui/kit/menu_model.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/platform/secret_service_fixture.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quil {
namespace {

namespace fs = std::filesystem;
using platform::Menu;
using platform::MFS_CHECKED;
using platform::MFT_SEPARATOR;

// Runs the store list against real files in a private user folder: each test writes a stores file,
// builds a StoreList over it and reads back its records, its menu or the settings file. The
// settings object is built before the list, because the list takes values from it and writes them
// back to it. Passwords go through a private Secret Service, and the settings file is searched as
// plain text to see what was really saved.
class StoreListTest : public ::testing::Test {
protected:
    StoreListTest()
        : folders("store-list")
    {
    }
    void SetUp() override { fs::create_directories(stores_path().parent_path()); }
    fs::path stores_path() const { return fs::path(path_to_utf8(downloaded_stores_path())); }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // StoreList reads it. A second call replaces the earlier text.
    void write_stores(const std::string& xml) { std::ofstream(stores_path()) << xml; }
    String settings_path() const
    {
        return path_from_utf8((folders.root() / "quilreader.xml").string());
    }
    // A file that does not exist reads as an empty string.
    std::string settings_text() const
    {
        std::ifstream in(folders.root() / "quilreader.xml");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::UserFolders folders;
};

// An index without a record gives a question mark, so a failed lookup shows up as a wrong name in
// the comparison.
std::string name_of(StoreList& list, size_t i)
{
    RetailerRecord r;
    return list.record(i, r) ? utf8(r.name) : std::string("?");
}

TEST_F(StoreListTest, TheStoresFileInItsCases)
{
    ReaderSettings settings(settings_path());
    {
        // No stores file has been written yet, so the list falls back to the built-in store and
        // makes it current.
        StoreList none;
        ASSERT_EQ(none.count(), 1u);
        RetailerRecord builtin;
        ASSERT_TRUE(none.current_account(builtin));
        EXPECT_EQ(utf8(builtin.commerce_id), "QUILLSTONE_0123");
        EXPECT_EQ(
            utf8(builtin.home_url), "https://store.quillstone.example/desktop/quilstore/home.asp");
    }
    // Two defaults: the second is current. The built-in id in small
    // letters takes the built-in start page.
    write_stores(
        "<?xml version=\"1.0\"?><x><Retailers>"
        "<Retailer><Name>First</Name><CommerceID>A_1</CommerceID><IsDefault>1</IsDefault>"
        "<HomeUrl>https://a.example/</HomeUrl></Retailer>"
        "<Other/>"
        "<Retailer><Name>Second</Name><CommerceID>quillstone_0123</CommerceID>"
        "<HomeUrl>https://elsewhere.example/</HomeUrl><IsDefault>1</IsDefault></Retailer>"
        "</Retailers><Retailers><Retailer><Name>Ignored</Name></Retailer></Retailers></x>");
    StoreList two;
    // The element that is no Retailer is skipped and the second Retailers block is not read, so
    // two stores remain.
    ASSERT_EQ(two.count(), 2u);
    EXPECT_EQ(name_of(two, 0), "First");
    EXPECT_EQ(name_of(two, 1), "Second");
    RetailerRecord current;
    ASSERT_TRUE(two.current_account(current));
    EXPECT_EQ(utf8(current.name), "Second");
    EXPECT_EQ(
        utf8(current.home_url), "https://store.quillstone.example/desktop/quilstore/home.asp");
    EXPECT_EQ(two.selected(), 1u);
    two.select(0);
    ASSERT_TRUE(two.current_account(current));
    EXPECT_EQ(utf8(current.name), "First");
    // An index past the end is ignored: the selection stays at 0 from the call before.
    two.select(9);
    EXPECT_EQ(two.selected(), 0u);

    // A file that names no store leaves the built-in one.
    write_stores("<garbage");
    StoreList broken;
    EXPECT_EQ(broken.count(), 1u);
}

TEST_F(StoreListTest, TheSettingsEntriesCompleteTheStoresAndTheMenuShowsThem)
{
    write_stores("<Retailers><Retailer><Name>Only</Name><CommerceID>SHOP_9</CommerceID>"
                 "</Retailer></Retailers>");
    {
        // The static ReaderSettings calls below name no object, so this one has to exist first. It
        // also outlives the list declared after it, which lets the list write its values back as
        // the block ends.
        ReaderSettings settings(settings_path());
        int32_t section = ReaderSettings::find_section(SECTION_RETAILERS, true);
        // The id is in small letters while the stores file has capitals; the entry must still be
        // matched to the store.
        int32_t entry
            = ReaderSettings::add_element_with_id(section, ITEM_RETAILER, String(u"shop_9"));
        ReaderSettings::set_child_text(entry, VALUE_SUPPORT_URL, String(u"https://help.example/"));
        ReaderSettings::set_child_text(entry, VALUE_USERNAME, String(u"reader"));
        StoreList list;
        RetailerRecord r;
        ASSERT_TRUE(list.current_account(r));
        EXPECT_EQ(utf8(r.support_url), "https://help.example/");
        EXPECT_EQ(utf8(r.username), "reader");
        Menu popup;
        list.fill_menu(popup);
        // One store gives two items, the store itself and a separator after it.
        ASSERT_EQ(popup.items.size(), 2u);
        EXPECT_EQ(popup.items[0].text, u"Only");
        EXPECT_EQ(popup.items[0].command, 1100u);
        EXPECT_TRUE(popup.items[0].state & MFS_CHECKED);
        EXPECT_TRUE(popup.items[1].type & MFT_SEPARATOR);
    }
    // The list's end wrote the entry's values back.
    EXPECT_NE(
        settings_text().find("<SupportUrl>https://help.example/</SupportUrl>"), std::string::npos);
    // Neither the stores file nor the entry set a default, so this value comes from the list,
    // which marks its current store.
    EXPECT_NE(settings_text().find("<IsDefault>1</IsDefault>"), std::string::npos);
}

TEST_F(StoreListTest, WithAutoSignInOffNoPasswordIsKeptAndAKeptOneGoes)
{
    test::PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.why();
    write_stores("<Retailers><Retailer><Name>Only</Name><CommerceID>SHOP_9</CommerceID>"
                 "</Retailer></Retailers>");
    // The lambdas report failure by their return value, since the ASSERT macros cannot be used in
    // a function that returns one.
    int kept = test::run_with_bus(service.bus_address(), [&] {
        ReaderSettings settings(settings_path());
        StoreList list;
        RetailerRecord account;
        if (!list.current_account(account))
            return 1;
        account.username = String(u"reader");
        account.password = String(u"s3cret-pw");
        // current_account filled a copy, so the changed record has to be handed back before save
        // can write it.
        list.make_current(account);
        list.save();
        return 0;
    });
    ASSERT_EQ(kept, 0);
    // The file may hold a reference to the password but not the password itself.
    EXPECT_EQ(settings_text().find("s3cret-pw"), std::string::npos);
    const std::string file = settings_text();
    size_t from = file.find("<Password>"), to = file.find("</Password>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The opening tag is 10 characters long. With from at 100 and to at 130, the reference starts
    // at 110 and is 20 characters.
    const std::string reference = file.substr(from + 10, to - from - 10);
    int back = test::run_with_bus(service.bus_address(), [&] {
        ReaderSettings settings(settings_path());
        StoreList list;
        RetailerRecord account;
        // A new list reads the file again, so the password can only come back through the saved
        // reference.
        if (!list.current_account(account) || utf8(account.password) != "s3cret-pw")
            return 1;
        ReaderSettings::set_bool(SECTION_LOGON, KEY_AUTO_SIGN_IN, false);
        // Saving with the setting off has to remove both the reference in the file and the secret
        // behind it.
        list.save();
        return 0;
    });
    ASSERT_EQ(back, 0);
    EXPECT_EQ(settings_text().find("<Password>"), std::string::npos);
    // The Secret Service no longer holds it either.
    int gone = test::run_with_bus(service.bus_address(), [&] {
        std::string secret;
        // Only NOT_FOUND counts as success; any other outcome of the lookup fails the test.
        return platform::lookup_secret(reference, secret) == platform::SecretResult::NOT_FOUND ? 0
                                                                                               : 1;
    });
    EXPECT_EQ(gone, 0);
}

} // namespace
} // namespace quil
