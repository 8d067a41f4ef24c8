// Device records, their settings elements, and the device list with this
// computer's record.
#include "devices/device_record.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "devices/setup_info.h"
#include "markup/markup_document.h"
#include "platform/sys/host_sys.h"
#include "resources/string_ids.h"

#include <string>

namespace quil {

namespace {

// Moves device records between their fields, the Device elements of the settings document and the
// array text of the device list page, and keeps the list that owns them. Loading turns the
// elements into records and then picks or makes the one for this computer. Registering appends a
// record under list_lock, releases the lock and calls save_list, which takes it again, writes the
// records into the document and then calls the save function. Device identifiers pass between
// bytes and text through code page 1252 both ways, so the two directions must keep using the same
// one.
constexpr uint32_t CODEPAGE_1252 = 1252;

// The sixteen children of a Device element, in their order.
enum class Child {
    name,
    connection_type,
    pid,
    profile,
    image,
    cpu,
    os,
    model,
    manufacturer,
    identifier,
    sync_annotations,
    sync_enews,
    location,
    major,
    minor,
    build,
};
// Indexed like Child and like the values array in save_to, so a new child must go in at the same
// place in all three, with CHILD_COUNT raised to match. Major, minor and build must stay adjacent
// and in this order, because load_from gets the m_version index by subtraction.
const char16_t* const CHILD_NAMES[] = {VALUE_NAME, VALUE_CONNECTION_TYPE, VALUE_PID, VALUE_PROFILE,
    VALUE_IMAGE, VALUE_CPU, VALUE_OS, VALUE_MODEL, VALUE_MANUFACTURER, VALUE_IDENTIFIER,
    VALUE_SYNC_ANNOTATIONS, VALUE_SYNC_ENEWS, VALUE_PREFERRED_EBOOKS_LOCATION, VALUE_MAJOR_VERSION,
    VALUE_MINOR_VERSION, VALUE_BUILD_NUMBER};
constexpr int CHILD_COUNT = 16;

// True even for an empty field: a record answers with what it has stored and does not report a
// missing value as a failure.
bool copy_out(const String& value, String& out)
{
    out = value;
    return true;
}

// A decimal integer (an optional sign, then digits); 0 for anything else
// or a value past 32 bits.
int64_t decimal_of(const String& text)
{
    const std::u16string t = utf16_of(text);
    const bool negative = !t.empty() && t[0] == u'-';
    const bool sign = negative || (!t.empty() && t[0] == u'+');
    uint32_t value = 0;
    if (!parse_decimal_u32(std::u16string_view(t).substr(sign ? 1 : 0), value))
        return 0;
    // The sign is taken off before parsing and put back here: "-5" parses as 5 and returns -5. The
    // 64-bit result holds the full unsigned 32-bit range with either sign.
    return negative ? -int64_t(value) : int64_t(value);
}

// The bytes up to the first NUL of a device identifier.
std::string id_bytes(const DeviceId& id)
{
    // An identifier that fills the whole array has no NUL, so the end of the array ends the loop
    // as well.
    std::string bytes;
    for (uint8_t b : id) {
        if (b == 0)
            break;
        bytes += char(b);
    }
    return bytes;
}

// The settings root of the document: its first element named Settings.
int32_t settings_root(MarkupDocument& doc, bool create)
{
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, false, 0, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), "settings"))
            return int32_t(n);
    if (!create)
        return -1;
    uint32_t made = doc.add_closed_element(0, String(u"Settings"));
    // NO_NODE becomes -1 here, as section() tests for a negative number.
    return made == NO_NODE ? -1 : int32_t(made);
}

} // namespace

DeviceRecord::DeviceRecord(DeviceList* manager)
    : m_manager(manager)
{
}

bool DeviceRecord::name(String& out)
{
    return copy_out(m_name, out);
}
bool DeviceRecord::processor(String& out)
{
    return copy_out(m_processor, out);
}
bool DeviceRecord::platform(String& out)
{
    return copy_out(m_platform, out);
}
bool DeviceRecord::model(String& out)
{
    return copy_out(m_model, out);
}
bool DeviceRecord::manufacturer(String& out)
{
    return copy_out(m_manufacturer, out);
}
bool DeviceRecord::serial_number(String& out)
{
    return copy_out(m_serial_number, out);
}

bool DeviceRecord::device_id(DeviceId& out)
{
    // Zeros first, so a short identifier ends in NULs, which id_bytes takes as its end. With no
    // identifier stored the result is all zeros and the call still returns true.
    out.fill(0);
    // Converted on a copy, so m_identifier keeps its own encoding.
    String text = m_identifier;
    if (!text.is_empty())
        (void)text.convert_to(CODEPAGE_1252);
    // A text longer than the array is cut: 20 bytes leave their first 16.
    const uint32_t n = std::min<uint32_t>(text.byte_length(), uint32_t(out.size()));
    for (uint32_t i = 0; i < n; ++i)
        out[i] = text.data()[i];
    return true;
}

bool DeviceRecord::reader_version(uint32_t& major, uint32_t& minor, uint32_t& build)
{
    major = m_version[0];
    minor = m_version[1];
    build = m_version[2];
    return true;
}

bool DeviceRecord::save_to(MarkupDocument& settings, uint32_t device_list)
{
    // A record that was loaded or saved before writes into its own element again, which keeps
    // repeated saves from adding duplicates. The node is checked each time because the document
    // may have changed since; the initial -1 fails the first test, and so does 0, the node the
    // Settings root hangs under.
    const bool known = m_settings_element > 0 && settings.valid(uint32_t(m_settings_element))
        && settings.node_unchecked(uint32_t(m_settings_element)).kind == NODE_ELEMENT;
    if (!known) {
        const uint32_t made = settings.add_closed_element(device_list, String(ITEM_DEVICE));
        if (made == NO_NODE)
            return false;
        m_settings_element = int32_t(made);
    }
    const uint32_t device = uint32_t(m_settings_element);
    const char16_t* software = software_of_kind(m_kind);
    // In the order of Child. The kind is stored as its software name; one without a name, such as
    // removable_drive, is written as an empty text.
    const String values[CHILD_COUNT] = {m_name, String(software ? software : u""), m_identifier,
        m_profile, m_image, m_processor, m_platform, m_model, m_manufacturer, m_serial_number,
        number_string(m_sync_annotations ? 1 : 0), number_string(m_sync_enews ? 1 : 0),
        number_string(m_preferred_location), number_string(m_version[0]),
        number_string(m_version[1]), number_string(m_version[2])};
    bool written = true;
    for (int i = 0; i < CHILD_COUNT; ++i) {
        // An existing child is reused and a missing one is added, so an element that lacks some of
        // the names is completed by the next save.
        uint32_t child = settings.child_element(device, String(CHILD_NAMES[i]));
        if (child == NO_NODE)
            child = settings.add_closed_element(device, String(CHILD_NAMES[i]));
        // The old result is tested last, so one failed child does not keep the following ones from
        // being written, yet still makes the whole call return false.
        written = child != NO_NODE && settings.set_text(child, values[i], true) && written;
    }
    return written;
}

bool DeviceRecord::load_from(const MarkupDocument& settings, uint32_t device)
{
    // Remembered so that save_to updates this same element instead of adding another.
    m_settings_element = int32_t(device);
    MarkupChildIterator it;
    for (uint32_t n = settings.first_child(it, false, device, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT)) {
        // The search stops at the first matching name. If an element holds the same child twice,
        // both are read and the later one wins.
        int which = -1;
        for (int i = 0; i < CHILD_COUNT && which < 0; ++i)
            if (settings.value_equals(settings.node_unchecked(n), String(CHILD_NAMES[i])))
                which = i;
        if (which < 0)
            continue;
        String text(u"");
        (void)settings.element_text(settings.node_unchecked(n), text, true);
        text.select_all();
        switch (Child(which)) {
        case Child::name:
            m_name = text;
            break;
        case Child::connection_type:
            // An empty text leaves m_kind as it was, while a name that is in no row sets it to
            // none.
            if (!text.is_empty())
                m_kind = kind_of_software(text);
            break;
        case Child::pid:
            m_identifier = text;
            break;
        case Child::profile:
            m_profile = text;
            break;
        case Child::image:
            m_image = text;
            break;
        case Child::cpu:
            m_processor = text;
            break;
        case Child::os:
            m_platform = text;
            break;
        case Child::model:
            m_model = text;
            break;
        case Child::manufacturer:
            m_manufacturer = text;
            break;
        case Child::identifier:
            m_serial_number = text;
            break;
        case Child::sync_annotations:
            // Only a number equal to 1 turns the flag on: "0", "true" and an empty text turn it
            // off. A missing child never gets here, so the field keeps its default of true.
            m_sync_annotations = decimal_of(text) == 1;
            break;
        case Child::sync_enews:
            m_sync_enews = decimal_of(text) == 1;
            break;
        case Child::location:
            m_preferred_location = int32_t(decimal_of(text));
            break;
        case Child::major:
        case Child::minor:
        case Child::build:
            // Major, minor and build land at 0, 1 and 2; for minor that is 14 - 13 = 1.
            m_version[which - int(Child::major)] = uint32_t(decimal_of(text));
            break;
        }
    }
    return true;
}

void DeviceRecord::fill_from_device(HandheldDevice& device, const String& picture)
{
    (void)device.name(m_name);
    (void)device.model(m_model);
    (void)device.serial_number(m_serial_number);
    (void)device.processor(m_processor);
    (void)device.platform(m_platform);
    (void)device.manufacturer(m_manufacturer);
    // When the device gives no identifier, the one already in the record stays. Otherwise the
    // bytes before the first NUL are read as code page 1252, the page device_id uses to turn the
    // text back into bytes.
    DeviceId id {};
    if (device.device_id(id)) {
        const std::string bytes = id_bytes(id);
        String text;
        text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_1252);
        (void)text.to_utf16();
        text.select_all();
        m_identifier = text;
    }
    // The profile, the preferred location, the sync flags and the reader version are not touched,
    // so a record filled again keeps the user's choices.
    m_connected = true;
    m_kind = device.kind();
    m_image = picture;
}

void DeviceRecord::device_array_text(String& out, bool is_this_pc) const
{
    const char16_t* software = software_of_kind(m_kind);
    // The page reads these by position, so the order is fixed and the sixth place is held by an
    // empty text. The location goes in as text and is quoted like the others.
    const String texts[]
        = {m_name, m_image, String(software ? software : u""), m_model, m_serial_number,
            String(u""), m_profile, m_processor, m_platform, number_string(m_preferred_location)};
    std::u16string array = u"[";
    for (const String& text : texts) {
        String quoted;
        // An empty text, or one that cannot be escaped, still yields a pair of quotes, so the
        // values after it keep their positions.
        if (text.is_empty() || !escape_c_string(text, quoted, true, true))
            array += u"\"\"";
        else
            array += utf16_of(quoted);
        array += u",";
    }
    array += m_sync_annotations ? u"true," : u"false,";
    array += m_sync_enews ? u"true," : u"false,";
    // Each value before this one brought its own comma; the last flag closes the bracket instead.
    // With both sync flags on, this computer's array ends in true,true,true].
    array += is_this_pc ? u"true]" : u"false]";
    out = string_of(array);
}

bool identifier_text(DeviceDescription& device, String& out)
{
    DeviceId id {};
    if (!device.device_id(id))
        return false;
    std::u16string text;
    // The cast matters where char is signed: without it a byte such as 0xE9 would be negative and
    // pass as ASCII. The bytes 41 E9 00 give "A?".
    for (char c : id_bytes(id))
        text += (uint8_t(c) < 0x80) ? char16_t(c) : u'?';
    out = string_of(text);
    return true;
}

// Never null: the kinds without a picture of their own, none among them, get the default one, so
// kind_picture can use the result directly.
const char16_t* kind_picture_name(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::blackberry:
        return u"blackberry.jpg";
    case DeviceKind::psion:
    case DeviceKind::symbian:
    case DeviceKind::nokia:
    case DeviceKind::siemens:
        return u"symbian.jpg";
    case DeviceKind::palm:
        return u"palmos.jpg";
    case DeviceKind::vorazoza_ua:
        return u"vorazozaua.jpg";
    case DeviceKind::windows_mobile:
        return u"pocketpc.jpg";
    case DeviceKind::this_pc:
        return u"pc.jpg";
    default:
        return u"default.jpg";
    }
}

void kind_picture(DeviceKind kind, String& out)
{
    out = SetupFolders::standard().picture_path(String(kind_picture_name(kind)));
}

String this_pc_identifier()
{
    return path_from_utf8(platform::machine_identifier());
}

DeviceList::DeviceList(MarkupDocument& settings, std::function<bool()> save_settings)
    : m_settings(settings)
    , m_save(std::move(save_settings))
{
}

// Looking for the section also creates it, so even loading can add elements to the document in
// memory; writing the file is left to save_list.
int32_t DeviceList::section()
{
    const int32_t root = settings_root(m_settings, true);
    if (root < 0)
        return -1;
    uint32_t found = m_settings.child_element(uint32_t(root), String(SECTION_DEVICE_LIST));
    if (found == NO_NODE)
        found = m_settings.add_closed_element(uint32_t(root), String(SECTION_DEVICE_LIST));
    return found == NO_NODE ? -1 : int32_t(found);
}

bool DeviceList::save_list()
{
    const int32_t list = section();
    if (list < 0)
        return false;
    bool written = true;
    {
        // Held only while the records are written into the document, and released before the save
        // function runs.
        std::lock_guard<std::mutex> hold(list_lock);
        for (auto& record : records)
            written = record->save_to(m_settings, uint32_t(list)) && written;
    }
    // The save function runs even when a record failed, so whatever was written reaches the file,
    // and the failure still shows in the result. Having no save function counts as success.
    return (!m_save || m_save()) && written;
}

DeviceRecord* DeviceList::register_device(std::unique_ptr<DeviceRecord> record)
{
    // Taken before the move empties the unique_ptr. The list owns the record from then on; growth
    // of the vector moves only the owning pointers, so this address stays good for as long as the
    // record is in the list.
    DeviceRecord* added = record.get();
    {
        // The inner scope ends the lock before save_list, which locks the same mutex; std::mutex
        // is not recursive. A failed save is ignored and the record stays in the list.
        std::lock_guard<std::mutex> hold(list_lock);
        records.push_back(std::move(record));
    }
    (void)save_list();
    return added;
}

DeviceRecord* this_pc_record(DeviceList& list, const String& pc_identifier)
{
    auto record = std::make_unique<DeviceRecord>(&list);
    record->m_kind = DeviceKind::this_pc;
    // The name is the computer's name with the resource text in brackets: "desk" and a text T give
    // "desk (T)".
    String name = path_from_utf8(platform::computer_name());
    name.append(String(u" ("));
    name.append(string_of(resource_text(STR_THIS_PC)));
    name.append(String(u")"));
    name.select_all();
    record->m_name = name;
    record->m_profile = path_from_utf8(platform::user_name());
#if defined(__x86_64__) || defined(__i386__)
    // Chosen when the program is compiled, and the same for 32-bit and 64-bit builds.
    record->m_processor = String(u"x86");
#else
    record->m_processor = String(u"ARM");
#endif
    record->m_platform = String(u"Linux");
    // The identifier goes through code page 1252 as device_id gives it back.
    String identifier = pc_identifier;
    (void)identifier.convert_to(CODEPAGE_1252);
    (void)identifier.to_utf16();
    identifier.select_all();
    record->m_identifier = identifier;
    // This computer has no model, so its picture is its kind's.
    kind_picture(DeviceKind::this_pc, record->m_image);
    // Registering takes list_lock and saves the settings, so the caller must not hold the lock
    // here.
    return list.register_device(std::move(record));
}

void load_device_list(DeviceList& list, const String& pc_identifier)
{
    const int32_t section = list.section();
    if (section >= 0) {
        std::lock_guard<std::mutex> hold(list.list_lock);
        MarkupDocument& settings = list.settings();
        MarkupChildIterator it;
        for (uint32_t n = settings.first_child(it, false, uint32_t(section), NODE_ELEMENT);
             n != NO_NODE; n = it.next(false, NODE_ELEMENT)) {
            if (!settings.value_equals(settings.node_unchecked(n), String(ITEM_DEVICE)))
                continue;
            // Records are appended to whatever the list already holds; nothing is cleared first.
            auto record = std::make_unique<DeviceRecord>(&list);
            (void)record->load_from(settings, n);
            list.records.push_back(std::move(record));
        }
    }
    // Set before the early return, so an unknown identifier leaves no current device although the
    // stored records are loaded.
    list.current_device = nullptr;
    if (pc_identifier.is_empty())
        return;
    {
        std::lock_guard<std::mutex> hold(list.list_lock);
        // Both the kind and the identifier must match. With settings copied from another computer,
        // that computer's record stays an ordinary entry and a new one is made for this computer.
        for (auto& record : list.records)
            if (record->m_kind == DeviceKind::this_pc
                && same_text_ascii_nocase(record->m_identifier, pc_identifier)) {
                list.current_device = record.get();
                return;
            }
    }
    // Outside the locked scope on purpose: this_pc_record ends in register_device, which takes
    // list_lock itself and would deadlock under it.
    list.current_device = this_pc_record(list, pc_identifier);
}

} // namespace quil
