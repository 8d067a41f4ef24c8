// The settings file's names of the device list: its section, one item per
// device and the item's values, spelled as the file spells them. The
// shell's table of settings names them through these too.
#pragma once

namespace quil {

inline constexpr char16_t SECTION_DEVICE_LIST[] = u"DeviceList";
inline constexpr char16_t ITEM_DEVICE[] = u"Device";
// Also the value of a Retailer item.
inline constexpr char16_t VALUE_NAME[] = u"Name";
inline constexpr char16_t VALUE_CONNECTION_TYPE[] = u"ConnectionType";
inline constexpr char16_t VALUE_PID[] = u"PID";
inline constexpr char16_t VALUE_PROFILE[] = u"Profile";
inline constexpr char16_t VALUE_IMAGE[] = u"Image";
inline constexpr char16_t VALUE_CPU[] = u"CPU";
inline constexpr char16_t VALUE_OS[] = u"OS";
inline constexpr char16_t VALUE_MODEL[] = u"Model";
inline constexpr char16_t VALUE_MANUFACTURER[] = u"Manufacturer";
inline constexpr char16_t VALUE_IDENTIFIER[] = u"Identifier";
inline constexpr char16_t VALUE_SYNC_ANNOTATIONS[] = u"SyncAnnotations";
inline constexpr char16_t VALUE_SYNC_ENEWS[] = u"SyncENews";
inline constexpr char16_t VALUE_PREFERRED_EBOOKS_LOCATION[] = u"PreferredEBooksLocation";
inline constexpr char16_t VALUE_MAJOR_VERSION[] = u"MajorVersion";
inline constexpr char16_t VALUE_MINOR_VERSION[] = u"MinorVersion";
inline constexpr char16_t VALUE_BUILD_NUMBER[] = u"BuildNumber";

} // namespace quil
