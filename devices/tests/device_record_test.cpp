// Device records in a settings document the test writes: the sixteen
// children kept in order through a load and a save, the values read by
// their rules, this computer's record, and the kind pictures.
#include "devices/device_record.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "platform/sys/host_sys.h"

#include "devices/tests/device_test_text.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::text_of;
using test::utf8_of;

// Fills the document with the XML as UTF-8 text. The document is reset before the parse, and the
// result of the parse is dropped, because one test passes broken text on purpose and judges only
// the records that come out of it.
void parse(MarkupDocument& doc, const std::string& xml)
{
    String text;
    text.assign(xml.data(), uint32_t(xml.size()), CODEPAGE_UTF8);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    doc.reset();
    (void)doc.parse(text);
}

// The length comes from byte_length() and not from a terminator, so the returned string holds
// exactly the UTF-8 bytes that were saved.
std::string serialised(MarkupDocument& doc)
{
    String out;
    doc.save_to_string(out, 2, CODEPAGE_UTF8, String());
    return std::string(reinterpret_cast<const char*>(out.data()), out.byte_length());
}

// The order is part of the expectation: the load and save test looks for each tag from the place
// where the one before it was found.
const char* const CHILDREN[] = {"Name", "ConnectionType", "PID", "Profile", "Image", "CPU", "OS",
    "Model", "Manufacturer", "Identifier", "SyncAnnotations", "SyncENews",
    "PreferredEBooksLocation", "MajorVersion", "MinorVersion", "BuildNumber"};

TEST(DeviceRecordTest, ALoadAndSaveKeepsSixteenChildrenInOrderAndOneElementPerRecord)
{
    MarkupDocument doc;
    // Tags are matched without regard to case, so <name> and <DEVICE> are read. The first record
    // has a PID but no Identifier, and <Other> is a child that no record field stands for.
    parse(doc,
        "<Settings><General Mode=\"1\"></General><DeviceList>"
        "<Device><name>Palm</name><ConnectionType>Palm HotSync</ConnectionType><PID>ABC</PID>"
        "<SyncENews>2</SyncENews><SyncAnnotations>1</SyncAnnotations><Other>kept</Other>"
        "<MajorVersion>3</MajorVersion><MinorVersion>x</MinorVersion>"
        "<BuildNumber>99999999999</BuildNumber><PreferredEBooksLocation>2</PreferredEBooksLocation>"
        "</Device>"
        "<DEVICE><ConnectionType>palm hotsync</ConnectionType></DEVICE>"
        "<Device></Device>"
        "</DeviceList></Settings>");
    int saves = 0;
    // The callback counts its calls and reports success, so saves tells how often save_list()
    // reached it.
    DeviceList list(doc, [&] { return ++saves > 0; });
    load_device_list(list, String(u""));
    ASSERT_EQ(list.records.size(), 3u);
    EXPECT_EQ(list.current_device, nullptr) << "no identifier: no current device";
    DeviceRecord& palm = *list.records[0];
    EXPECT_EQ(utf8_of(palm.m_name), "Palm");
    EXPECT_EQ(palm.m_kind, DeviceKind::palm);
    // Without an Identifier element the PID value becomes the identifier.
    EXPECT_EQ(utf8_of(palm.m_identifier), "ABC");
    EXPECT_FALSE(palm.m_sync_enews) << "2 is not 1";
    EXPECT_TRUE(palm.m_sync_annotations);
    EXPECT_EQ(palm.m_preferred_location, 2);
    // "3" is read as 3, "x" is no number and gives 0, and 99999999999 is above the 32-bit limit of
    // 4294967295 and gives 0 too.
    EXPECT_EQ(palm.m_version[0], 3u);
    EXPECT_EQ(palm.m_version[1], 0u);
    EXPECT_EQ(palm.m_version[2], 0u) << "out of range reads as 0";
    // "palm hotsync" differs from "Palm HotSync" only in its capitals, and that is enough to leave
    // the kind at none.
    EXPECT_EQ(list.records[1]->m_kind, DeviceKind::none) << "the software's name is exact";
    EXPECT_TRUE(list.records[2]->m_sync_enews) << "a missing value keeps its default";

    ASSERT_TRUE(list.save_list());
    // The second save must write into the elements the records already have. If it added new ones,
    // the count of <Device> below would rise above 2.
    ASSERT_TRUE(list.save_list());
    EXPECT_EQ(saves, 2);
    const std::string xml = serialised(doc);
    size_t devices = 0;
    // The search is exact, so <DeviceList> and <DEVICE> are not counted. Three records therefore
    // give 2: the one read from <DEVICE> keeps its tag as it was.
    for (size_t at = xml.find("<Device>"); at != std::string::npos;
         at = xml.find("<Device>", at + 1))
        ++devices;
    EXPECT_EQ(devices, 2u) << xml;
    // A child that the records do not know must survive the save.
    EXPECT_NE(xml.find("<Other>kept</Other>"), std::string::npos) << xml;
    // The last record's element holds the sixteen children in their order.
    const size_t last = xml.rfind("<Device>");
    size_t at = last;
    // The search moves forward from each child found, so a child that stands before its
    // predecessor counts as missing even though it is in the element.
    for (const char* child : CHILDREN) {
        const size_t found = xml.find(std::string("<") + child + ">", at);
        EXPECT_NE(found, std::string::npos) << child << "\n" << xml;
        at = found;
    }
    // The 2 that was read as false is written back as 0.
    EXPECT_NE(xml.find("<SyncENews>0</SyncENews>"), std::string::npos) << xml;

    // Read back, the records are what they were.
    MarkupDocument again;
    parse(again, xml);
    DeviceList reread(again, [] { return true; });
    load_device_list(reread, String(u""));
    ASSERT_EQ(reread.records.size(), 3u);
    EXPECT_EQ(reread.records[0]->m_kind, DeviceKind::palm);
    EXPECT_EQ(reread.records[0]->m_preferred_location, 2);
    EXPECT_EQ(reread.records[0]->m_version[0], 3u);
}

TEST(DeviceRecordTest, IdentifiersGoThroughSixteenBytes)
{
    DeviceRecord record(nullptr);
    DeviceId id;
    // Filled with a value other than zero, so the comparison below shows that device_id() writes
    // the bytes itself.
    id.fill(0xAA);
    ASSERT_TRUE(record.device_id(id));
    EXPECT_EQ(id, DeviceId {}) << "an empty identifier gives sixteen zero bytes";
    // Starts with a letter, so an empty result proves that identifier_text() cleared it.
    String text(u"x");
    ASSERT_TRUE(identifier_text(record, text));
    EXPECT_TRUE(text.is_empty());

    // Nineteen characters: the first sixteen fill the id and XYZ is dropped. The text is made from
    // those bytes, so it ends at "f" as well.
    record.m_identifier = text_of("0123456789abcdefXYZ");
    ASSERT_TRUE(record.device_id(id));
    EXPECT_EQ(std::string(id.begin(), id.end()), "0123456789abcdef");
    ASSERT_TRUE(identifier_text(record, text));
    EXPECT_EQ(utf8_of(text), "0123456789abcdef");
}

TEST(DeviceRecordTest, ThisComputerGetsItsRecordOnce)
{
    MarkupDocument doc;
    parse(doc, "<Settings></Settings>");
    DeviceList list(doc, [] { return true; });
    // The document has no device list, so the identifier alone must lead to a new record, which
    // becomes the current device.
    load_device_list(list, text_of("0123456789abcdef"));
    ASSERT_EQ(list.records.size(), 1u);
    ASSERT_EQ(list.current_device, list.records[0].get());
    const DeviceRecord& pc = *list.current_device;
    EXPECT_EQ(pc.m_kind, DeviceKind::this_pc);
    EXPECT_EQ(utf8_of(pc.m_name), platform::computer_name() + " (this PC)");
    EXPECT_EQ(utf8_of(pc.m_profile), platform::user_name());
    EXPECT_EQ(utf8_of(pc.m_platform), "Linux");
    EXPECT_EQ(utf8_of(pc.m_identifier), "0123456789abcdef");
    // Only the file name is looked for, as the folder before it is not part of this test.
    EXPECT_NE(utf8_of(pc.m_image).find("pc.jpg"), std::string::npos);
    String array;
    pc.device_array_text(array, true);
    // The tail of three flags and the bracket is 5 + 5 + 5 + 1 = 16 characters long.
    EXPECT_EQ(utf8_of(array).substr(utf8_of(array).size() - 16), ",true,true,true]");

    // Loaded again with the identifier in another case, the record is found.
    MarkupDocument again;
    parse(again, serialised(doc));
    DeviceList reread(again, [] { return true; });
    load_device_list(reread, text_of("0123456789ABCDEF"));
    // One record means that ABCDEF was matched with the stored abcdef. A comparison by case would
    // have added a second record for the same computer.
    ASSERT_EQ(reread.records.size(), 1u);
    EXPECT_EQ(reread.current_device, reread.records[0].get());
}

TEST(DeviceRecordTest, TheArrayTextQuotesAndEscapesItsTexts)
{
    DeviceRecord record(nullptr);
    record.m_name = text_of("My \"Palm\"\n\\");
    record.m_kind = DeviceKind::palm;
    record.m_sync_annotations = false;
    String array;
    record.device_array_text(array, false);
    // A quote gains a backslash, the line break becomes a backslash and an n, and the backslash is
    // doubled. Empty fields stay as "" so that later values keep their positions.
    EXPECT_EQ(utf8_of(array),
        "[\"My \\\"Palm\\\"\\n\\\\\",\"\",\"Palm HotSync\",\"\",\"\",\"\",\"\",\"\",\"\",\"0\","
        "false,true,false]");
}

TEST(DeviceRecordTest, EachKindHasItsPicture)
{
    // The kinds are given as plain numbers, which also lets a failure print the number. 5, 6, 7
    // and 9 share one picture, and 0 gets the default.
    const std::pair<int, const char16_t*> cases[] = {{1, u"blackberry.jpg"}, {2, u"default.jpg"},
        {5, u"symbian.jpg"}, {6, u"symbian.jpg"}, {7, u"symbian.jpg"}, {9, u"symbian.jpg"},
        {8, u"palmos.jpg"}, {10, u"default.jpg"}, {11, u"vorazozaua.jpg"}, {12, u"default.jpg"},
        {13, u"pocketpc.jpg"}, {14, u"pc.jpg"}, {0, u"default.jpg"}};
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(std::u16string(kind_picture_name(DeviceKind(kind))), name) << kind;
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(DeviceRecordTest, AListOfAnyContentGivesRecordsOfDefaults)
{
    std::string xml = "<settings><devicelist>";
    // Each round adds one record. The Device nested in a record, the NotADevice element and the
    // loose text must not add more.
    for (int i = 0; i < 10000; ++i)
        xml += "<DEVICE><NAME>n" + std::to_string(i)
            + "</NAME><majorversion>99999999999999</majorversion><SyncENews>-1</SyncENews>"
              "<PreferredEBooksLocation>+2</PreferredEBooksLocation>"
              "<ConnectionType>&#0;</ConnectionType><Device><Name>inner</Name></Device></DEVICE>"
              "<NotADevice><Name>x</Name></NotADevice>text";
    // One more record with a name of 1048576 letters brings the total to 10001.
    xml += "<Device><Name>" + std::string(1 << 20, 'n') + "</Name></Device>";
    MarkupDocument doc;
    parse(doc, xml);
    DeviceList list(doc, [] { return true; });
    load_device_list(list, String(u""));
    ASSERT_EQ(list.records.size(), 10001u);
    const DeviceRecord& first = *list.records[0];
    EXPECT_EQ(utf8_of(first.m_name), "n0");
    EXPECT_EQ(first.m_version[0], 0u);
    // Only 1 switches the flag on, so -1 reads as false, while the "+2" of the location is
    // accepted as 2.
    EXPECT_FALSE(first.m_sync_enews);
    EXPECT_EQ(first.m_preferred_location, 2);
    EXPECT_EQ(first.m_kind, DeviceKind::none);
    EXPECT_EQ(list.records.back()->m_name.byte_length() >= (1u << 20), true);
    EXPECT_TRUE(list.save_list());

    // An empty text, no XML, an unclosed list and a foreign root must each still end with one
    // record for this computer, placed in a section of the document.
    for (const char* broken : {"", "not xml", "<Settings><DeviceList>", "<Other/>"}) {
        MarkupDocument damaged;
        parse(damaged, broken);
        DeviceList none(damaged, [] { return true; });
        load_device_list(none, text_of("0123"));
        ASSERT_EQ(none.records.size(), 1u) << broken;
        EXPECT_EQ(none.current_device, none.records[0].get()) << broken;
        EXPECT_GE(none.section(), 0) << broken;
    }
}

} // namespace
} // namespace quil
