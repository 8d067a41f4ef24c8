// The key table: every key reads its default from an empty file and keeps
// a written value through the file, spelled as the file spells it; every
// list item value does the same; the recorder's capture device as the
// program reads it.
#include "shell/settings_keys.h"

#include "core/files/path_text.h"
#include "core/time/date_time.h"
#include "shell/reader_settings.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;

using test::utf8;

// The tests walk the tables that setting_keys and setting_list_values give, and work out a value
// for an entry from its index, so that a value stored under the wrong name shows. They write
// through the static calls of ReaderSettings while a local ReaderSettings object is open on the
// scratch file, let that object go, and read back through a second one. What is compared has
// therefore been through the file. The section and key joined by a slash name an entry in failure
// messages and are its identity in the test for duplicates.
std::string label(const SettingKey& key)
{
    return utf8(test::wide(key.section)) + "/" + utf8(test::wide(key.key));
}

// A value unlike the default, different for each entry.
int32_t written_number(size_t i)
{
    // The step of 37 gives each index its own number on both sides of zero without hitting it:
    // index 0 gives -1000, index 27 gives -1 and index 28 gives 36.
    return -1000 + int32_t(i) * 37;
}

std::u16string written_text(size_t i)
{
    // The angle brackets and the ampersand have a meaning in markup and the accented letter is
    // outside ASCII, so the text comes back whole only if the file escapes and encodes it rightly.
    // The last letter varies with the index and repeats after 26: entries 0 and 26 both end in
    // "a".
    return u"value <&> \u00e9 " + std::u16string(1, char16_t(u'a' + i % 26));
}

// Each test has a folder of its own and the path of a settings file in it. SetUp does not create
// the file, so the first ReaderSettings opened on the path finds none.
class SettingKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("settings-keys");
        fs::create_directories(m_folder);
        m_file = m_folder / "quilreader.xml";
    }
    void TearDown() override { fs::remove_all(m_folder); }
    String path() const { return path_from_utf8(m_file.string()); }
    std::string file_text() const
    {
        // Reads the bytes from the disk and not through ReaderSettings, so the spelling in the
        // file can be tested apart from how it is parsed.
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path m_folder;
    fs::path m_file;
};

TEST_F(SettingKeys, TheTableNamesEveryKeyOnce)
{
    size_t count = 0;
    const SettingKey* keys = setting_keys(count);
    std::set<std::string> seen;
    std::set<std::string> columns;
    for (size_t i = 0; i < count; ++i) {
        // The insertion reports false when the label is in the set already, which fails the test
        // with the name of the doubled key.
        EXPECT_TRUE(seen.insert(label(keys[i])).second) << label(keys[i]);
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test.
        if (utf8(test::wide(keys[i].section)).rfind("Column", 0) == 0)
            columns.insert(utf8(test::wide(keys[i].section)));
    }
    // 28 keys of their own sections, two per column section.
    EXPECT_EQ(count, 28u + 2 * COLUMN_SECTION_COUNT);
    // The size catches a column section that the table has and the list lacks; the loop below
    // catches one that the list has and no key uses.
    EXPECT_EQ(columns.size(), COLUMN_SECTION_COUNT);
    for (const char16_t* column : COLUMN_SECTIONS)
        EXPECT_EQ(columns.count(utf8(test::wide(column))), 1u) << utf8(test::wide(column));
}

TEST_F(SettingKeys, EveryKeyReadsItsDefaultAndKeepsAWrittenValue)
{
    size_t count = 0;
    const SettingKey* keys = setting_keys(count);
    DateTime when(1700000000000.0);
    {
        // The block ends this object's life before the file is looked at. Nothing here calls save,
        // so the checks after the block rely on the values having reached the file by then.
        ReaderSettings settings(path());
        for (size_t i = 0; i < count; ++i) {
            const SettingKey& key = keys[i];
            SCOPED_TRACE(label(key));
            switch (key.type) {
            case SettingType::INTEGER: {
                // The preset shows whether the output was touched: a key without a default must
                // return false and leave 12345 standing.
                int32_t n = 12345;
                EXPECT_EQ(read_setting(key, n), key.has_default);
                EXPECT_EQ(n, key.has_default ? key.default_number : 12345);
                ReaderSettings::set_int(key.section, key.key, written_number(i));
                break;
            }
            case SettingType::BOOLEAN: {
                // Two opposite presets are read because one alone could equal the default by
                // chance. With a default both must end up the same; without one the reading must
                // report false.
                bool flag = false;
                bool preset_true = true;
                EXPECT_EQ(read_setting(key, flag), key.has_default);
                EXPECT_EQ(read_setting(key, preset_true), key.has_default);
                if (key.has_default) {
                    EXPECT_EQ(flag, key.default_number == 1);
                    EXPECT_EQ(preset_true, key.default_number == 1);
                }
                // Writes the opposite of the default, so the later reading cannot pass by falling
                // back to it: a default number of 1 is written as false, any other as true.
                ReaderSettings::set_bool(key.section, key.key, key.default_number != 1);
                break;
            }
            case SettingType::DATE: {
                // A date has no default in the table's sense: on a file without it the reading
                // fails and the caller's 5.0 stays.
                DateTime d(5.0);
                EXPECT_FALSE(ReaderSettings::get_date(key.section, key.key, d));
                EXPECT_EQ(d.value(), 5.0);
                ReaderSettings::set_date(key.section, key.key, when);
                break;
            }
            case SettingType::TEXT:
            case SettingType::PROTECTED_TEXT: {
                // Protected text takes the same path as plain text: the caller sees the same text
                // whichever way the value is kept. The preset must survive where the table has no
                // default text.
                String s(u"preset");
                EXPECT_EQ(read_setting(key, s), key.default_text != nullptr);
                EXPECT_EQ(
                    utf8(s), key.default_text ? utf8(test::wide(key.default_text)) : "preset");
                ReaderSettings::set_string(key.section, key.key, test::wide(written_text(i)));
                break;
            }
            }
        }
    }
    // The file spells the news time as its readers expect.
    EXPECT_NE(file_text().find("<ENews UpdateDays="), std::string::npos) << file_text();
    // The odd spelling is what the file holds. Changing it in the key table would fail here, and
    // settings already stored under it would no longer be found.
    EXPECT_NE(file_text().find(" UdpdateTime=\""), std::string::npos) << file_text();

    ReaderSettings settings(path());
    for (size_t i = 0; i < count; ++i) {
        const SettingKey& key = keys[i];
        SCOPED_TRACE(label(key));
        switch (key.type) {
        case SettingType::INTEGER: {
            // Zero is a value written_number does not give, so a reading that leaves the output
            // alone cannot pass.
            int32_t n = 0;
            EXPECT_TRUE(read_setting(key, n));
            EXPECT_EQ(n, written_number(i));
            break;
        }
        case SettingType::BOOLEAN: {
            // Starts from the opposite of what was written, for the same reason: a reading that
            // reports true but sets nothing is caught.
            bool flag = key.default_number == 1;
            EXPECT_TRUE(read_setting(key, flag));
            EXPECT_EQ(flag, key.default_number != 1);
            break;
        }
        case SettingType::DATE: {
            DateTime d;
            EXPECT_TRUE(ReaderSettings::get_date(key.section, key.key, d));
            EXPECT_EQ(d.value(), when.value());
            break;
        }
        case SettingType::TEXT:
        case SettingType::PROTECTED_TEXT: {
            String s;
            EXPECT_TRUE(read_setting(key, s));
            EXPECT_EQ(test::units(s), written_text(i));
            break;
        }
        }
    }
}

TEST_F(SettingKeys, TheRecorderRecordsFromTheNamedCaptureDevice)
{
    struct Case {
        const char* label;
        const char16_t* written; // null: the key is missing
        const char* device;
    } cases[] = {
        {"missing", nullptr, "default"},
        {"named", u"plughw:CARD=USB,DEV=0", "plughw:CARD=USB,DEV=0"},
        {"empty", u"", "default"},
    };
    for (const Case& c : cases) {
        // Each case starts without a file; otherwise "missing" and "empty" could pass or fail on
        // what an earlier case had left.
        fs::remove(m_file);
        {
            ReaderSettings settings(path());
            // For the null case nothing is set, so the key stays absent. This is kept apart from
            // the empty text, which is written as a value and must still lead to "default".
            if (c.written)
                ReaderSettings::set_string(SECTION_READER, KEY_RECORDING_DEVICE, String(c.written));
        }
        ReaderSettings settings(path());
        EXPECT_EQ(ReaderSettings::read_recording_device(), c.device) << c.label;
    }
    // Without a settings file open, the default.
    EXPECT_EQ(ReaderSettings::read_recording_device(), "default");
}

TEST_F(SettingKeys, EveryListValueKeepsWhatWasWritten)
{
    size_t count = 0;
    const SettingListValue* values = setting_list_values(count);
    // The two arrays run side by side: section s holds items of the kind items[s].
    const char16_t* sections[] = {SECTION_RETAILERS, SECTION_DEVICE_LIST};
    const char16_t* items[] = {ITEM_RETAILER, ITEM_DEVICE};
    {
        ReaderSettings settings(path());
        for (int s = 0; s < 2; ++s) {
            // The section does not exist in the new file, so it is asked for with creation on. The
            // returned item is the parent of all the values written in this round.
            int32_t item = ReaderSettings::add_element(
                ReaderSettings::find_section(sections[s], true), items[s]);
            for (size_t i = 0; i < count; ++i) {
                // One table holds the values of both kinds of item, so those of the other kind are
                // passed over. Wrapping one side in a string makes this a comparison of the text
                // and not of two addresses.
                if (std::u16string(values[i].item) != items[s])
                    continue;
                // The number comes from the index in the whole table, so no two entries share one:
                // entry 3 is written as 3000 and must read back as the text "3000".
                if (values[i].type == SettingType::INTEGER)
                    ReaderSettings::set_child_int(item, values[i].name, uint32_t(i) * 1000u);
                else
                    ReaderSettings::set_child_text(
                        item, values[i].name, test::wide(written_text(i)));
            }
        }
    }
    ReaderSettings settings(path());
    // Held to the end of the test, because what follows goes through the tree by node numbers and
    // references, which a change to the tree in between could upset.
    auto hold = ReaderSettings::lock();
    for (int s = 0; s < 2; ++s) {
        int32_t section = ReaderSettings::find_section(sections[s], false);
        // A section that is not found gives a negative number, which the cast below would turn
        // into a huge index, so the test has to stop here.
        ASSERT_GE(section, 0);
        const MarkupNode& list = settings.node_unchecked(uint32_t(section));
        // One item was added to each section, so a second child would mean that the writing or the
        // loading had made an extra one.
        ASSERT_EQ(list.child_count(), 1u);
        uint32_t item = list.child(0);
        for (size_t i = 0; i < count; ++i) {
            if (std::u16string(values[i].item) != items[s])
                continue;
            SCOPED_TRACE(utf8(test::wide(values[i].name)));
            uint32_t element = settings.child_element(item, test::wide(values[i].name));
            // The unchecked access below does no test of its own, so a missing element must end
            // the test before its number is used.
            ASSERT_NE(element, NO_NODE);
            String got;
            ASSERT_TRUE(settings.element_text(settings.node_unchecked(element), got, true));
            if (values[i].type == SettingType::INTEGER)
                EXPECT_EQ(utf8(got), std::to_string(i * 1000));
            else
                EXPECT_EQ(test::units(got), written_text(i));
        }
    }
}

} // namespace
} // namespace quil
