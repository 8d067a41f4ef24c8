// The start-up: every process-wide service is in place after it, the check
// names each one that is not, and what is installed is the program's own
// (the entity table, the database's index tables, the string table).
#include "shell/startup.h"

#include "bookfile/book_index_access.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"
#include "database/book_index_tables.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

void remove_every_service()
{
    set_entity_resolver(nullptr);
    set_book_index_access(nullptr);
    set_resource_source(nullptr);
}

class StartUp : public ::testing::Test {
protected:
    void TearDown() override { remove_every_service(); }
};

TEST_F(StartUp, AfterItNoServiceIsMissing)
{
    install_process_services();
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {});
}

TEST_F(StartUp, TheCheckNamesEveryServiceNotInPlace)
{
    remove_every_service();
    EXPECT_EQ(missing_process_services(),
        (std::vector<std::string> {"entity resolver", "book index access", "resource source"}));
    install_process_services();
    set_book_index_access(nullptr);
    EXPECT_EQ(missing_process_services(), std::vector<std::string> {"book index access"});
}

TEST_F(StartUp, NamedReferencesDecodeThroughTheEntityTable)
{
    install_process_services();
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"caf&eacute; &hellip;", u"caf\u00E9 \u2026"},
        {u"&quot;&amp;&apos;&lt;&gt;&nbsp;", u"\"&'<>\u00A0"},
        {u"&diams;&OElig;&euro;&trade;", u"\u2666\u0152\u20AC\u2122"},
        {u"&Eacute;&EACUTE;", u"\u00C9&EACUTE;"}, // names keep their case
        {u"&nosuch;", u"&nosuch;"},
    };
    for (const Case& c : cases) {
        String out(u"");
        EXPECT_TRUE(decode_char_references(String(c.in.c_str()), out, false));
        EXPECT_EQ(
            std::u16string(out.wide_data() ? out.wide_data() : u"", out.byte_length() / 2), c.out)
            << std::string(c.in.begin(), c.in.end());
    }
    // One reference in 8-bit bytes goes through the same table.
    const char bytes[] = "&eacute;x";
    uint32_t length = 0;
    EXPECT_EQ(decode_entity(reinterpret_cast<const uint8_t*>(bytes), 9, length), 0xE9u);
    EXPECT_EQ(length, 8u);
}

TEST_F(StartUp, TheBookReaderReachesTheDatabaseIndexTables)
{
    install_process_services();
    EXPECT_EQ(book_index_access(), &book_index_tables());
}

TEST_F(StartUp, ResourceTextsComeFromTheStringTable)
{
    install_process_services();
    String text;
    ASSERT_TRUE(load_resource_string(text, 5035));
    EXPECT_EQ(std::u16string(text.wide_data(), text.byte_length() / 2), u"File not found");
    SharedWString wide;
    ASSERT_TRUE(load_resource_wstring(wide, 5025));
    EXPECT_EQ(std::u16string(wide.chars(), wide.length()), u"File corrupted");
    EXPECT_FALSE(load_resource_string(text, 5036)); // no text of that id
    EXPECT_EQ(Picture::from_bitmap(1), nullptr); // no bitmaps compiled in yet
    EXPECT_EQ(Picture::from_icon(1), nullptr);
}

} // namespace
} // namespace quil
