// The table of the settings file's keys, and reads that fall back to it.
#include "shell/settings_keys.h"

#include "shell/reader_settings.h"

namespace quil {

// Describes the settings file in constant tables and reads scalar settings with a fallback to
// them. Small constexpr builders fill the scalar table, so each entry says either that it has a
// fixed default or that its owner presets one. The two table accessors hand out a pointer and a
// count. The read_setting overloads ask ReaderSettings for the stored value first and turn to the
// entry's default only when the key is missing. Nothing here changes after start, and the locking
// happens inside ReaderSettings.
const char16_t* const COLUMN_SECTIONS[COLUMN_SECTION_COUNT]
    = {SECTION_COLUMN_NAME, SECTION_COLUMN_AUTHOR, SECTION_COLUMN_FILE_SIZE, SECTION_COLUMN_RATING,
        SECTION_COLUMN_PUBLISHER, SECTION_COLUMN_GENRE, SECTION_COLUMN_LAST_READ_DATE,
        SECTION_COLUMN_PURCHASE_DATE, SECTION_COLUMN_PUB_DATE, SECTION_COLUMN_READING_TIME,
        SECTION_COLUMN_READ_COUNT, SECTION_COLUMN_LANGUAGE, SECTION_COLUMN_ISBN,
        SECTION_COLUMN_ABSTRACT};

namespace {

using enum SettingType;

// An integer key with a fixed default. The null text makes the String overload of read_setting
// return false for such a key instead of building a text.
constexpr SettingKey number(const char16_t* section, const char16_t* key, int32_t value)
{
    return {section, key, INTEGER, true, value, nullptr};
}
// A boolean key with a fixed default, kept as 1 or 0 in the number field: flag(..., true) stores
// 1, which read_setting compares with 1 to get true back.
constexpr SettingKey flag(const char16_t* section, const char16_t* key, bool value)
{
    return {section, key, BOOLEAN, true, value ? 1 : 0, nullptr};
}
// A key without a fixed default. The 0 is only a filler: has_default is false, so read_setting
// returns false and the caller's preset value stands.
constexpr SettingKey owned(const char16_t* section, const char16_t* key, SettingType type)
{
    return {section, key, type, false, 0, nullptr};
}

// Column keys have no default here, so a column that was never saved leaves the column table's own
// visibility and width in force.
constexpr SettingKey column_visible(const char16_t* section)
{
    return owned(section, KEY_VISIBLE, BOOLEAN);
}
constexpr SettingKey column_width(const char16_t* section)
{
    return owned(section, KEY_WIDTH, INTEGER);
}

// The section and key pair identifies an entry, as key names repeat: "width" belongs to the window
// and to each column section. A new column section needs both its lines here and its place in
// COLUMN_SECTIONS.
const SettingKey KEYS[] = {
    number(SECTION_GENERAL, KEY_ON_START, 0),
    flag(SECTION_GENERAL, KEY_SHOW_SYS_TRAY_ICON, true),
    flag(SECTION_GENERAL, KEY_AUTO_UPDATE, true),
    owned(SECTION_GENERAL, KEY_LAST_UPDATE_DATE, DATE), // missing: never
    owned(SECTION_WINDOW, KEY_WINDOW_TOP, INTEGER),
    owned(SECTION_WINDOW, KEY_WINDOW_LEFT, INTEGER),
    owned(SECTION_WINDOW, KEY_WIDTH, INTEGER),
    owned(SECTION_WINDOW, KEY_HEIGHT, INTEGER),
    flag(SECTION_WINDOW, KEY_MAXIMIZED, false),
    flag(SECTION_WINDOW, KEY_TOPBAR, true),
    flag(SECTION_WINDOW, KEY_LEFTPANE, true),
    owned(SECTION_LIBRARY, KEY_MODE, INTEGER), // written only
    number(SECTION_LIBRARY, KEY_SORT_COLUMN, 0),
    flag(SECTION_LIBRARY, KEY_SORT_ORDER, true),
    flag(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, true),
    flag(SECTION_LIBRARY, KEY_SHOW_EMPTY_ENEWS_PANE, true),
    flag(SECTION_LIBRARY, KEY_SHOW_EMPTY_EBOOKS_PANE, true),
    owned(SECTION_READER, KEY_LAYOUT, INTEGER), // the view's own
    flag(SECTION_READER, KEY_ANNOTATIONS_PANE, false),
    {SECTION_READER, KEY_RECORDING_DEVICE, TEXT, true, 0, RECORDING_DEVICE_DEFAULT},
    {SECTION_PROXY, KEY_ACTION, TEXT, true, 0, PROXY_ACTION_AUTO},
    owned(SECTION_PROXY, KEY_ADDRESS, TEXT),
    owned(SECTION_PROXY, KEY_PORT, INTEGER),
    owned(SECTION_PROXY, KEY_USERNAME, TEXT),
    owned(SECTION_PROXY, KEY_PASSWORD, PROTECTED_TEXT),
    owned(SECTION_ENEWS, KEY_UPDATE_DAYS, INTEGER), // the registry's
    owned(SECTION_ENEWS, KEY_UDPDATE_TIME, INTEGER), // the registry's
    flag(SECTION_LOGON, KEY_AUTO_SIGN_IN, true),
    column_visible(SECTION_COLUMN_NAME),
    column_width(SECTION_COLUMN_NAME),
    column_visible(SECTION_COLUMN_AUTHOR),
    column_width(SECTION_COLUMN_AUTHOR),
    column_visible(SECTION_COLUMN_FILE_SIZE),
    column_width(SECTION_COLUMN_FILE_SIZE),
    column_visible(SECTION_COLUMN_RATING),
    column_width(SECTION_COLUMN_RATING),
    column_visible(SECTION_COLUMN_PUBLISHER),
    column_width(SECTION_COLUMN_PUBLISHER),
    column_visible(SECTION_COLUMN_GENRE),
    column_width(SECTION_COLUMN_GENRE),
    column_visible(SECTION_COLUMN_LAST_READ_DATE),
    column_width(SECTION_COLUMN_LAST_READ_DATE),
    column_visible(SECTION_COLUMN_PURCHASE_DATE),
    column_width(SECTION_COLUMN_PURCHASE_DATE),
    column_visible(SECTION_COLUMN_PUB_DATE),
    column_width(SECTION_COLUMN_PUB_DATE),
    column_visible(SECTION_COLUMN_READING_TIME),
    column_width(SECTION_COLUMN_READING_TIME),
    column_visible(SECTION_COLUMN_READ_COUNT),
    column_width(SECTION_COLUMN_READ_COUNT),
    column_visible(SECTION_COLUMN_LANGUAGE),
    column_width(SECTION_COLUMN_LANGUAGE),
    column_visible(SECTION_COLUMN_ISBN),
    column_width(SECTION_COLUMN_ISBN),
    column_visible(SECTION_COLUMN_ABSTRACT),
    column_width(SECTION_COLUMN_ABSTRACT),
};

// IsDefault and the two Sync values are integers, not booleans, because list values are written
// only as child integers or child texts.
const SettingListValue LIST_VALUES[] = {
    {ITEM_RETAILER, VALUE_NAME, TEXT},
    {ITEM_RETAILER, VALUE_HOME_URL, TEXT},
    {ITEM_RETAILER, VALUE_SUPPORT_URL, TEXT},
    {ITEM_RETAILER, VALUE_FORGOT_PASSWORD_URL, TEXT},
    {ITEM_RETAILER, VALUE_USERNAME, TEXT},
    {ITEM_RETAILER, VALUE_PASSWORD, PROTECTED_TEXT},
    {ITEM_RETAILER, VALUE_IS_DEFAULT, INTEGER},
    {ITEM_RETAILER, VALUE_COMMERCE_ID, TEXT}, // read when present
    {ITEM_DEVICE, VALUE_NAME, TEXT},
    {ITEM_DEVICE, VALUE_CONNECTION_TYPE, TEXT},
    {ITEM_DEVICE, VALUE_PROFILE, TEXT},
    {ITEM_DEVICE, VALUE_IMAGE, TEXT},
    {ITEM_DEVICE, VALUE_CPU, TEXT},
    {ITEM_DEVICE, VALUE_OS, TEXT},
    {ITEM_DEVICE, VALUE_MODEL, TEXT},
    {ITEM_DEVICE, VALUE_MANUFACTURER, TEXT},
    {ITEM_DEVICE, VALUE_IDENTIFIER, TEXT},
    {ITEM_DEVICE, VALUE_SYNC_ANNOTATIONS, INTEGER},
    {ITEM_DEVICE, VALUE_SYNC_ENEWS, INTEGER},
    {ITEM_DEVICE, VALUE_PREFERRED_EBOOKS_LOCATION, INTEGER},
    {ITEM_DEVICE, VALUE_MAJOR_VERSION, INTEGER},
    {ITEM_DEVICE, VALUE_MINOR_VERSION, INTEGER},
    {ITEM_DEVICE, VALUE_BUILD_NUMBER, INTEGER},
};

} // namespace

// The pointer refers to a static array, so it stays valid while the program runs and the caller
// must not free it.
const SettingKey* setting_keys(size_t& count)
{
    count = std::size(KEYS);
    return KEYS;
}

const SettingListValue* setting_list_values(size_t& count)
{
    count = std::size(LIST_VALUES);
    return LIST_VALUES;
}

// The overload is chosen by the type of out, and key.type is not checked. Reading the
// RecordingDevice entry as an integer would give its filler 0, so callers must match the two.
bool read_setting(const SettingKey& key, int32_t& out)
{
    if (ReaderSettings::get_int(key.section, key.key, out))
        return true;
    if (!key.has_default)
        return false;
    out = key.default_number;
    return true;
}

bool read_setting(const SettingKey& key, bool& out)
{
    if (ReaderSettings::get_bool(key.section, key.key, out))
        return true;
    if (!key.has_default)
        return false;
    // Same rule as for stored booleans: only 1 is true.
    out = key.default_number == 1;
    return true;
}

bool read_setting(const SettingKey& key, String& out)
{
    if (ReaderSettings::get_string(key.section, key.key, out))
        return true;
    // Integer and boolean entries have a default but no text, so the pointer is tested too before
    // a String is made from it.
    if (!key.has_default || !key.default_text)
        return false;
    out = String(key.default_text);
    return true;
}

} // namespace quil
