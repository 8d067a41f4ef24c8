// The sections and keys of the settings file, spelled as the file spells
// them, and the table of scalar keys with their types and defaults. Every
// reader and writer of a setting names it through these constants.
//
// A key with a fixed default reads that value while it is missing; a key
// whose default belongs to its owner (the window's size, the column table's
// widths, the news schedule the registration writes) reads nothing until it
// is written, and the owner presets its own.
#pragma once

#include "core/text/string.h"
#include "devices/device_list_keys.h"

#include <cstddef>
#include <cstdint>

namespace quil {

class DateTime;

// ---- sections ----
inline constexpr char16_t SECTION_GENERAL[] = u"General";
inline constexpr char16_t SECTION_WINDOW[] = u"Window";
inline constexpr char16_t SECTION_LIBRARY[] = u"Library";
inline constexpr char16_t SECTION_READER[] = u"Reader";
inline constexpr char16_t SECTION_PROXY[] = u"Proxy";
inline constexpr char16_t SECTION_ENEWS[] = u"ENews";
inline constexpr char16_t SECTION_LOGON[] = u"Logon";
inline constexpr char16_t SECTION_RETAILERS[] = u"Retailers";

// One section per library column, in the column table's order.
inline constexpr char16_t SECTION_COLUMN_NAME[] = u"ColumnName";
inline constexpr char16_t SECTION_COLUMN_AUTHOR[] = u"ColumnAuthor";
inline constexpr char16_t SECTION_COLUMN_FILE_SIZE[] = u"ColumnFileSize";
inline constexpr char16_t SECTION_COLUMN_RATING[] = u"ColumnRating";
inline constexpr char16_t SECTION_COLUMN_PUBLISHER[] = u"ColumnPublisher";
inline constexpr char16_t SECTION_COLUMN_GENRE[] = u"ColumnGenre";
inline constexpr char16_t SECTION_COLUMN_LAST_READ_DATE[] = u"ColumnLastReadDate";
inline constexpr char16_t SECTION_COLUMN_PURCHASE_DATE[] = u"ColumnPurchaseDate";
inline constexpr char16_t SECTION_COLUMN_PUB_DATE[] = u"ColumnPubDate";
inline constexpr char16_t SECTION_COLUMN_READING_TIME[] = u"ColumnReadingTime";
inline constexpr char16_t SECTION_COLUMN_READ_COUNT[] = u"ColumnReadCount";
inline constexpr char16_t SECTION_COLUMN_LANGUAGE[] = u"ColumnLanguage";
inline constexpr char16_t SECTION_COLUMN_ISBN[] = u"ColumnISBN";
inline constexpr char16_t SECTION_COLUMN_ABSTRACT[] = u"ColumnAbstract";
inline constexpr size_t COLUMN_SECTION_COUNT = 14;
extern const char16_t* const COLUMN_SECTIONS[COLUMN_SECTION_COUNT];

// ---- scalar keys ----
inline constexpr char16_t KEY_ON_START[] = u"OnStart";
inline constexpr char16_t KEY_SHOW_SYS_TRAY_ICON[] = u"ShowSysTrayIcon";
inline constexpr char16_t KEY_AUTO_UPDATE[] = u"AutoUpdate";
inline constexpr char16_t KEY_LAST_UPDATE_DATE[] = u"LastUpdateDate";
// The web address (scheme and host) of the help pages.
inline constexpr char16_t KEY_HELP_HOST[] = u"HelpHost";
// The online store's service ("https://host[:port]"), the built-in store's
// start page, the site the proxy detection probes, a file of certificate
// authorities the web connector trusts beside the system's, and the most
// bytes of a service reply and of a download (section General).
inline constexpr char16_t KEY_STORE_HOST[] = u"StoreHost";
inline constexpr char16_t STORE_HOST_DEFAULT[] = u"https://store.quillstone.example";
inline constexpr char16_t KEY_STORE_HOME[] = u"StoreHome";
inline constexpr char16_t STORE_HOME_PATH[] = u"/desktop/quilstore/home.asp";
// The eNewsstand's start page (section General; the store service's
// eNewsstand page by default).
inline constexpr char16_t KEY_NEWSSTAND_HOME[] = u"NewsstandHome";
inline constexpr char16_t KEY_HOME_SITE[] = u"HomeSite";
inline constexpr char16_t HOME_SITE_DEFAULT[] = u"http://www.quillstone.example/";
inline constexpr char16_t KEY_EXTRA_CA_FILE[] = u"ExtraCAFile";
inline constexpr char16_t KEY_REPLY_LIMIT[] = u"ReplyLimit";
inline constexpr char16_t KEY_DOWNLOAD_LIMIT[] = u"DownloadLimit";
inline constexpr char16_t KEY_WINDOW_TOP[] = u"top";
inline constexpr char16_t KEY_WINDOW_LEFT[] = u"left";
inline constexpr char16_t KEY_WIDTH[] = u"width";
inline constexpr char16_t KEY_HEIGHT[] = u"height";
inline constexpr char16_t KEY_MAXIMIZED[] = u"maximized";
inline constexpr char16_t KEY_TOPBAR[] = u"topbar";
inline constexpr char16_t KEY_LEFTPANE[] = u"leftpane";
inline constexpr char16_t KEY_MODE[] = u"mode";
inline constexpr char16_t KEY_SORT_COLUMN[] = u"SortColumn";
inline constexpr char16_t KEY_SORT_ORDER[] = u"SortOrder";
inline constexpr char16_t KEY_ASK_BEFORE_DELETE[] = u"AskBeforeDelete";
inline constexpr char16_t KEY_SHOW_EMPTY_ENEWS_PANE[] = u"ShowEmptyEnewsPane";
inline constexpr char16_t KEY_SHOW_EMPTY_EBOOKS_PANE[] = u"ShowEmptyEbooksPane";
inline constexpr char16_t KEY_LAYOUT[] = u"layout";
inline constexpr char16_t KEY_ANNOTATIONS_PANE[] = u"annotationspane";
// The sound card the voice recorder records from, by its ALSA name.
inline constexpr char16_t KEY_RECORDING_DEVICE[] = u"RecordingDevice";
inline constexpr char16_t RECORDING_DEVICE_DEFAULT[] = u"default";
inline constexpr char16_t KEY_ACTION[] = u"Action";
inline constexpr char16_t KEY_ADDRESS[] = u"Address";
inline constexpr char16_t KEY_PORT[] = u"Port";
inline constexpr char16_t KEY_USERNAME[] = u"Username";
inline constexpr char16_t KEY_PASSWORD[] = u"Password";
inline constexpr char16_t KEY_UPDATE_DAYS[] = u"UpdateDays";
// The news update time: the file spells this key "UdpdateTime", and files
// already written rely on it.
inline constexpr char16_t KEY_UDPDATE_TIME[] = u"UdpdateTime";
// The registry's name of the same value, which the news schedule falls back to.
inline constexpr char16_t KEY_UPDATE_TIME[] = u"UpdateTime";
inline constexpr char16_t KEY_AUTO_SIGN_IN[] = u"AutoSignIn";
inline constexpr char16_t KEY_VISIBLE[] = u"visible";

// Values of Proxy/Action.
inline constexpr char16_t PROXY_ACTION_NONE[] = u"none";
inline constexpr char16_t PROXY_ACTION_AUTO[] = u"auto";
inline constexpr char16_t PROXY_ACTION_CUSTOM[] = u"custom";

// ---- list items and their values (the device list's are devices') ----
inline constexpr char16_t ITEM_RETAILER[] = u"Retailer";
inline constexpr char16_t ITEM_ID[] = u"id"; // attribute of a Retailer
inline constexpr char16_t VALUE_HOME_URL[] = u"HomeUrl";
inline constexpr char16_t VALUE_SUPPORT_URL[] = u"SupportUrl";
inline constexpr char16_t VALUE_FORGOT_PASSWORD_URL[] = u"ForgotPasswordUrl";
inline constexpr char16_t VALUE_USERNAME[] = u"Username";
inline constexpr char16_t VALUE_PASSWORD[] = u"Password";
inline constexpr char16_t VALUE_IS_DEFAULT[] = u"IsDefault";
inline constexpr char16_t VALUE_COMMERCE_ID[] = u"CommerceID";

// ---- the table ----

enum class SettingType {
    INTEGER,
    BOOLEAN,
    DATE,
    TEXT,
    PROTECTED_TEXT // passed through protect_secret / unprotect_secret
};

struct SettingKey {
    const char16_t* section;
    const char16_t* key;
    SettingType type;
    // False where the owner presets the default (or a missing key means
    // "never", as for the last update date).
    bool has_default;
    int32_t default_number; // integers and booleans (0 or 1)
    const char16_t* default_text; // texts; null for none
};

// Every scalar key of the file, the column sections' two keys once per
// column section.
const SettingKey* setting_keys(size_t& count);

// A list item's value: its element name and whether it is written as an
// integer (set_child_int) or a text; the password as a protected text.
struct SettingListValue {
    const char16_t* item;
    const char16_t* name;
    SettingType type;
};
const SettingListValue* setting_list_values(size_t& count);

// Typed reads through the table: the stored value, else the table's
// default; false when neither is there (out then stays as it was).
bool read_setting(const SettingKey& key, int32_t& out);
bool read_setting(const SettingKey& key, bool& out);
bool read_setting(const SettingKey& key, String& out);

} // namespace quil
