// The package document's metadata, guide, output settings and the lists it
// hands to the publisher.
#include "publish/package/package_document.h"

#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_query.h"
#include "publish/package/package_text.h"

namespace quil {

namespace {

String trimmed(const String& text)
{
    String copy(text);
    copy.set_cursor(NO_POSITION, 1);
    copy.select_trimmed();
    return String(copy);
}

// Resolves XML entities. If xml_escape reports failure, the text is returned as it stands.
String decoded(const String& text)
{
    String out;
    if (!xml_escape(text, out, false))
        return String(text);
    return out;
}

// A query that fails counts as one that selects nothing, so callers fall back to their default.
bool select_any(const MarkupDocument& doc, const char16_t* path)
{
    GrowArray<uint32_t> found;
    return markup_select(doc, String(path), 0, found) == 0 && found.count() > 0;
}

// The decoded value of the first node a path from the root selects.
bool select_value(const MarkupDocument& doc, const char16_t* path, String& value)
{
    GrowArray<uint32_t> found;
    if (markup_select(doc, String(path), 0, found) != 0 || found.count() == 0)
        return false;
    const MarkupNode& n = doc.node_unchecked(found.at(0));
    // An attribute's stored value is still escaped and is decoded here. For other nodes the inner
    // text is taken, and if there is none the result is an empty string but still a hit.
    if (n.kind == NODE_ATTRIBUTE)
        value = decoded(doc.value_of(n));
    else if (!doc.inner_text(found.at(0), value, -1, true))
        value = String(u"");
    return true;
}

int32_t decimal(const String& text)
{
    String copy = trimmed(text);
    return copy.parse_int(10);
}

struct OutputKindRow {
    const char16_t* content_type;
    bool prefix;
    int32_t kind;
};

// A prefix row matches any type that begins with its text, so "image/png" gives OUTPUT_IMAGE. The
// other rows need the whole type, in any case: "TEXT/HTML" matches, but "text/html; charset=utf-8"
// does not. The search takes the first matching row, so an exact type that falls under a prefix
// would have to stand before it.
constexpr OutputKindRow OUTPUT_KINDS[] = {
    {u"text/x-oeb1-document", false, OUTPUT_OEB_BOOK},
    {u"application/x-quillstone-subscription", false, OUTPUT_SUBSCRIPTION},
    {u"image/", true, OUTPUT_IMAGE},
    {u"application/msword", false, OUTPUT_WORD},
    {u"application/vnd.ms-excel", false, OUTPUT_EXCEL},
    {u"application/vnd.ms-powerpoint", false, OUTPUT_POWERPOINT},
    {u"text/plain", false, OUTPUT_PLAIN_TEXT},
    {u"text/html", false, OUTPUT_HTML},
    {u"application/vnd.quillstone-game", false, OUTPUT_GAME},
    {u"application/vnd.quillstone-vorazoza-ua-game", false, OUTPUT_VORAZOZA_GAME},
    {u"audio/", true, OUTPUT_AUDIO},
};

// The href's file name with its extension replaced by "prc" (appended when
// it has none); separators come out as "/".
std::u16string with_book_extension(std::u16string path, bool keep_extension)
{
    // The separators are unified first, even when the extension is kept, so that the search below
    // finds the start of the file name in paths written with either kind.
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    if (keep_extension)
        return path;
    size_t name = path.rfind(u'/');
    name = name == std::u16string::npos ? 0 : name + 1;
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < name)
        return path + u"prc";
    // The cut is made after the last dot, which stays: "v1.2\ch.one.htm" becomes
    // "v1.2/ch.one.prc".
    return path.substr(0, dot + 1) + u"prc";
}

} // namespace

// ---- metadata ------------------------------------------------------------------------

int32_t PackageDocument::ensure_metadata_section(bool extension)
{
    // A reference to the member slot, so the assignment at the end records the new section for
    // later calls. Failure is reported as 0, as for an absent section, and not as -1. A section
    // can be made only inside an existing metadata element.
    int32_t& section = extension ? m_x_metadata : m_dc_metadata;
    if (section != 0)
        return section;
    if (m_metadata == 0)
        return 0;
    int32_t made
        = add_child_element(m_metadata, String(extension ? u"x-metadata" : u"dc-metadata"), true);
    if (made < 0)
        return 0;
    section = made;
    return section;
}

// Counts by the same rule as get_dc_field, so the indexes below this count are the ones that call
// accepts. Elements without the "dc:" prefix do not take a number.
uint32_t PackageDocument::dc_field_count() const
{
    if (m_dc_metadata == 0)
        return 0;
    uint32_t n = 0;
    const MarkupNode& section = node_unchecked(uint32_t(m_dc_metadata));
    for (uint32_t i = 0; i < section.child_count(); ++i) {
        int32_t field = int32_t(section.child(i));
        if (is_element(field)
            && value_of(node_unchecked(uint32_t(field))).starts_with_text_nocase(u"dc:"))
            ++n;
    }
    return n;
}

bool PackageDocument::get_dc_field(uint32_t index, String& name, String& value) const
{
    if (m_dc_metadata == 0)
        return false;
    const MarkupNode& section = node_unchecked(uint32_t(m_dc_metadata));
    for (uint32_t i = 0; i < section.child_count(); ++i) {
        int32_t field = int32_t(section.child(i));
        if (!is_element(field))
            continue;
        String field_name = value_of(node_unchecked(uint32_t(field)));
        // The countdown runs only for "dc:" fields, because the test before it ends the expression
        // for the others. With index 2, two such fields are passed over and the third is returned.
        if (!field_name.starts_with_text_nocase(u"dc:") || index-- != 0)
            continue;
        name = trimmed(field_name);
        String text;
        if (!element_text(node_unchecked(uint32_t(field)), text, false))
            text = String(u"");
        value = trimmed(text);
        return true;
    }
    return false;
}

// The shared lookup behind the metadata reads and edits. The prefix of the name decides the
// section: "dc:" names are sought in dc-metadata, the rest in x-metadata. The first child with
// that name wins, or with a selector the first whose selector attribute is present and equals the
// given value without regard to case. decode_selector says whether entities in that attribute are
// resolved before comparing. An absent section gives -1.
int32_t PackageDocument::metadata_field(const String& name, const String* selector,
    const String& selector_value, bool decode_selector) const
{
    int32_t section = name.starts_with_text_nocase(u"dc:") ? m_dc_metadata : m_x_metadata;
    if (section == 0)
        return -1;
    const MarkupNode& s = node_unchecked(uint32_t(section));
    for (uint32_t i = 0; i < s.child_count(); ++i) {
        int32_t field = int32_t(s.child(i));
        if (!is_element(field) || !value_equals(node_unchecked(uint32_t(field)), name))
            continue;
        if (selector) {
            String value;
            if (!get_attribute(uint32_t(field), *selector, value, decode_selector)
                || !value.equals_nocase(selector_value))
                continue;
        }
        return field;
    }
    return -1;
}

bool PackageDocument::get_metadata_value(
    const String& name, String& value, const String* selector, const String& selector_value) const
{
    int32_t field = metadata_field(name, selector, selector_value, true);
    if (field < 0)
        return false;
    String text;
    if (!inner_text(uint32_t(field), text, -1, true))
        text = String(u"");
    value = trimmed(text);
    return true;
}

// Replaces the text of the first matching field, or appends a new field when none matches. A new
// field also gets the selector attribute, so that it can be told from others of the same name. The
// section is created on demand, which fails only if it can neither be found nor added under
// metadata.
bool PackageDocument::set_metadata_value(
    const String& name, const String& value, const String* selector, const String& selector_value)
{
    int32_t section = ensure_metadata_section(!name.starts_with_text_nocase(u"dc:"));
    if (section == 0)
        return false;
    int32_t field = metadata_field(name, selector, selector_value, true);
    if (field >= 0)
        return set_text(uint32_t(field), value, true);
    field = add_child_element(section, name, true);
    if (field < 0)
        return false;
    if (add_text(uint32_t(field), value, true) == NO_NODE)
        return false;
    if (selector && !set_attribute(uint32_t(field), *selector, selector_value, false))
        return false;
    return true;
}

bool PackageDocument::remove_metadata(
    const String& name, const String* selector, const String& selector_value)
{
    int32_t field = metadata_field(name, selector, selector_value, false);
    if (field < 0)
        return false;
    remove_node(uint32_t(field), false);
    return true;
}

// Walks the fields itself instead of using metadata_field, because the first field of that name
// which has the attribute is wanted. With two fields of one name of which only the second carries
// the attribute, the second one answers.
bool PackageDocument::get_metadata_attribute(
    const String& name, const String& attribute, String& value) const
{
    int32_t section = name.starts_with_text_nocase(u"dc:") ? m_dc_metadata : m_x_metadata;
    if (section == 0)
        return false;
    const MarkupNode& s = node_unchecked(uint32_t(section));
    for (uint32_t i = 0; i < s.child_count(); ++i) {
        int32_t field = int32_t(s.child(i));
        if (is_element(field) && value_equals(node_unchecked(uint32_t(field)), name)
            && get_attribute(uint32_t(field), attribute, value, true))
            return true;
    }
    return false;
}

bool PackageDocument::set_metadata_attribute(
    const String& name, const String& attribute, const String& value)
{
    int32_t section = ensure_metadata_section(!name.starts_with_text_nocase(u"dc:"));
    if (section == 0)
        return false;
    int32_t field = metadata_field(name, nullptr, String(), false);
    // Without a field of this name an element with no text is added, just to carry the attribute.
    if (field < 0)
        field = add_child_element(section, name, true);
    return field >= 0 && set_attribute(uint32_t(field), attribute, value, true);
}

// True means that the field exists, whether or not it had the attribute.
bool PackageDocument::remove_metadata_attribute(const String& name, const String& attribute)
{
    int32_t field = metadata_field(name, nullptr, String(), false);
    if (field < 0)
        return false;
    remove_attribute(uint32_t(field), attribute);
    return true;
}

// ---- guide ------------------------------------------------------------------------------

uint32_t PackageDocument::reference_count() const
{
    if (m_guide == 0)
        return 0;
    uint32_t n = 0;
    const MarkupNode& guide = node_unchecked(uint32_t(m_guide));
    for (uint32_t i = 0; i < guide.child_count(); ++i)
        if (element_named(int32_t(guide.child(i)), u"reference"))
            ++n;
    return n;
}

bool PackageDocument::read_reference(
    int32_t node, String& title, String& href, String& type, String& onclick) const
{
    // The results are cleared first because an absent attribute would otherwise leave the caller's
    // old value in place, for instance from the reference read before.
    title = String(u"");
    href = String(u"");
    type = String(u"");
    onclick = String(u"");
    (void)decoded_attribute(node, u"title", title);
    String h;
    // The href carries two layers of encoding, and they come off in this order: entities, then
    // percent escapes. A stored "a%20&amp;%20b.htm" becomes "a%20&%20b.htm" and then "a & b.htm".
    if (decoded_attribute(node, u"href", h))
        href = percent_decoded(h);
    (void)decoded_attribute(node, u"type", type);
    (void)decoded_attribute(node, u"onclick", onclick);
    return true;
}

bool PackageDocument::get_reference(
    uint32_t index, String& title, String& href, String& type, String& onclick) const
{
    int32_t ref = nth_child(m_guide, u"reference", index);
    // The m_guide test is needed besides the result: without a guide the slot is 0, which is the
    // root's index, and nth_child would search the root's children.
    if (m_guide == 0 || ref < 0)
        return false;
    return read_reference(ref, title, href, type, onclick);
}

int32_t PackageDocument::reference_of_type(const String& type, uint32_t n) const
{
    if (m_guide == 0)
        return -1;
    const MarkupNode& guide = node_unchecked(uint32_t(m_guide));
    for (uint32_t i = 0; i < guide.child_count(); ++i) {
        int32_t ref = int32_t(guide.child(i));
        String t;
        // n is counted down last in the condition, so only references of the wanted type use it
        // up. n = 1 finds the second reference of that type, whatever others stand between.
        if (element_named(ref, u"reference") && raw_attribute(ref, u"type", t)
            && t.equals_nocase(type) && n-- == 0)
            return ref;
    }
    return -1;
}

bool PackageDocument::find_reference(
    const String& type, uint32_t n, String& title, String& href, String& onclick) const
{
    int32_t ref = reference_of_type(type, n);
    if (ref < 0)
        return false;
    String kind;
    return read_reference(ref, title, href, kind, onclick);
}

// Type and title are written even when empty, href and onclick only when they have a value. Each
// step runs only if the ones before it succeeded. No check for an existing reference of the same
// type is made; set_reference is the call that updates one.
bool PackageDocument::add_reference(
    const String& title, const String& href, const String& type, const String& onclick)
{
    if (m_guide == 0)
        return false;
    int32_t ref = add_child_element(m_guide, String(u"reference"), true);
    if (ref < 0)
        return false;
    bool ok = set_attribute(uint32_t(ref), String(u"type"), type, true)
        && set_attribute(uint32_t(ref), String(u"title"), title, true);
    if (ok && !href.is_empty())
        ok = set_attribute(uint32_t(ref), String(u"href"), percent_encoded(href), true);
    if (ok && !onclick.is_empty())
        ok = set_attribute(uint32_t(ref), String(u"onclick"), onclick, true);
    return ok;
}

// Updates the n-th reference of a type in place. If there are fewer, one new reference is appended
// whatever n was: with a single "toc" reference and n = 5, the new one becomes the second. An
// empty href or onclick removes the attribute, unlike an empty title, which is stored.
bool PackageDocument::set_reference(
    const String& type, const String& title, const String& href, const String& onclick, uint32_t n)
{
    if (m_guide == 0)
        return false;
    int32_t ref = reference_of_type(type, n);
    if (ref < 0) {
        ref = add_child_element(m_guide, String(u"reference"), true);
        if (ref < 0 || !set_attribute(uint32_t(ref), String(u"type"), type, true))
            return false;
    }
    uint32_t r = uint32_t(ref);
    bool ok = set_attribute(r, String(u"title"), title, true);
    if (href.is_empty())
        remove_attribute(r, String(u"href"));
    else
        ok = set_attribute(r, String(u"href"), percent_encoded(href), true) && ok;
    if (onclick.is_empty())
        remove_attribute(r, String(u"onclick"));
    else
        ok = set_attribute(r, String(u"onclick"), onclick, true) && ok;
    return ok;
}

bool PackageDocument::remove_reference(uint32_t index)
{
    int32_t ref = nth_child(m_guide, u"reference", index);
    // As in get_reference, a slot of 0 must not be taken for a parent element, or a child of the
    // root could be removed.
    if (m_guide == 0 || ref < 0)
        return false;
    remove_node(uint32_t(ref), false);
    return true;
}

bool PackageDocument::remove_reference_by_type(const String& type, uint32_t n)
{
    int32_t ref = reference_of_type(type, n);
    if (ref < 0)
        return false;
    remove_node(uint32_t(ref), false);
    return true;
}

// ---- output ------------------------------------------------------------------------------

void PackageDocument::read_output_settings(
    bool* asp_as_binary, bool* keep_item_folders, int32_t* output_kind, AudioOutputSettings* audio)
{
    // Each output pointer may be null when the caller does not want that setting. This flag is off
    // unless an output element says 'yes'.
    if (asp_as_binary)
        *asp_as_binary
            = select_any(*this, u"/package/metadata/x-metadata/output[@asp-as-binary='yes']");
    // Here the sense is reversed: folders are kept unless the package asks for them to be
    // flattened.
    if (keep_item_folders)
        *keep_item_folders = !select_any(
            *this, u"/package/metadata/x-metadata/output[@flatten-dynamic-dir='yes']");
    if (output_kind) {
        *output_kind = OUTPUT_NONE;
        String type;
        // An absent or empty content type leaves OUTPUT_NONE without comment. Only a type that is
        // given but not in the table raises the condition further down.
        if (select_value(*this, u"/package/metadata/x-metadata/output/@content-type", type)
            && !type.is_empty()) {
            bool listed = false;
            for (const OutputKindRow& row : OUTPUT_KINDS) {
                bool match = row.prefix ? type.starts_with_text_nocase(row.content_type)
                                        : type.equals_text_nocase(row.content_type);
                if (match) {
                    *output_kind = row.kind;
                    listed = true;
                    break;
                }
            }
            if (!listed)
                set_condition(PACKAGE_COND_UNKNOWN_OUTPUT);
        }
    }
    // A field is assigned only if its attribute exists. Otherwise the value the caller passed in
    // stays, which for a fresh AudioOutputSettings is the struct's default.
    if (audio) {
        String value;
        if (select_value(
                *this, u"/package/metadata/x-metadata/audio-output/@max-bit-rate", value)) {
            int32_t rate = decimal(value);
            // 0 is taken as "no limit", which the settings express as -1.
            audio->max_bit_rate = rate == 0 ? -1 : rate;
        }
        if (select_value(
                *this, u"/package/metadata/x-metadata/audio-output/@max-frequency", value)) {
            int32_t hz = decimal(value);
            // Rates from 8001 to 48000 are accepted: 44100 is kept, while 8000 and 96000 become -1
            // and so set no limit.
            audio->max_frequency = hz >= 8001 && hz <= 48000 ? hz : -1;
        }
        if (select_value(
                *this, u"/package/metadata/x-metadata/audio-output/@max-channels", value)) {
            int32_t channels = decimal(value);
            // Anything other than one or two channels falls back to two.
            audio->max_channels = channels == 1 || channels == 2 ? channels : 2;
        }
        // With the attribute present, only "no" turns this off; any other value, even an empty
        // one, turns it on.
        if (select_value(
                *this, u"/package/metadata/x-metadata/audio-output/@ogg-pass-through", value))
            audio->ogg_pass_through = trimmed(value).equals_text_nocase(u"no") ? 0 : 1;
    }
}

// The first output element with an encoding attribute decides, and later ones are not looked at.
// The name is accepted only if it maps to Windows-1252 or UTF-8; an unknown or different charset
// gives Windows-1252, the same as no setting at all.
int32_t PackageDocument::output_code_page() const
{
    if (m_x_metadata == 0)
        return CODEPAGE_WINDOWS_1252;
    const MarkupNode& section = node_unchecked(uint32_t(m_x_metadata));
    for (uint32_t i = 0; i < section.child_count(); ++i) {
        int32_t output = int32_t(section.child(i));
        String name;
        if (!element_named(output, u"output") || !decoded_attribute(output, u"encoding", name))
            continue;
        // The string serves only as a carrier: charset_to_code_page reports its result as the code
        // page of this string.
        String probe;
        if (MarkupDocument::charset_to_code_page(probe, trimmed(name)) == 0
            && (probe.code_page() == CODEPAGE_WINDOWS_1252 || probe.code_page() == CODEPAGE_UTF8))
            return probe.code_page();
        return CODEPAGE_WINDOWS_1252;
    }
    return CODEPAGE_WINDOWS_1252;
}

// ---- lists for the publisher ----------------------------------------------------------

void PackageDocument::collect_special_children(PackageItemList& items, bool keep_extension)
{
    if (m_manifest == 0)
        return;
    const MarkupNode& manifest = node_unchecked(uint32_t(m_manifest));
    for (uint32_t i = 0; i < manifest.child_count(); ++i) {
        int32_t item = int32_t(manifest.child(i));
        String type, href;
        if (!element_named(item, u"item") || !raw_attribute(item, u"type", type)
            || !raw_attribute(item, u"href", href))
            continue;
        bool independent = type.equals_text_nocase(u"qst-special-indep-child");
        if (!independent && !type.equals_text_nocase(u"qst-special-child"))
            continue;
        PackageItem entry;
        entry.independent = independent ? 1 : 0;
        // Decoding comes before the path check below, so a step written as "%2E%2E" is recognised
        // as "..".
        String path = percent_decoded(href);
        entry.item_path = string_of(with_book_extension(utf16_of(path), keep_extension));
        String destdir;
        // A missing destdir selects the default folder "subdocs", whereas one that is present but
        // empty gives an empty folder, which the path check accepts. One trailing separator is
        // dropped: "books\en\" becomes "books/en".
        if (raw_attribute(item, u"destdir", destdir)) {
            std::u16string folder = utf16_of(destdir);
            if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
                folder.pop_back();
            for (char16_t& c : folder)
                if (c == u'\\')
                    c = u'/';
            entry.folder = string_of(folder);
        } else {
            entry.folder = String(u"subdocs");
        }
        // The publisher builds the child there and writes its book: a
        // package may not send it outside its own folder.
        if (!package_path_stays_inside(entry.folder)
            || !package_path_stays_inside(entry.item_path)) {
            // The error is recorded and the walk goes on, so the remaining children are still
            // collected. The caller learns of the refusal from the document's status, not from the
            // list.
            set_error(PACKAGE_ERR_PATH_OUTSIDE);
            continue;
        }
        items.append(entry);
    }
}

bool PackageDocument::item_file(const String& href, String& path)
{
    // path doubles as working storage, so it is changed even when the result is false. A blank
    // href is no error, merely an item without a file; both callers skip such items and carry on.
    // The check has to precede resolve_against, since it judges the path as the package wrote it.
    path = trimmed(href);
    if (path.is_empty())
        return false;
    // The publisher reads and builds these files: a package names only
    // its own.
    if (!package_path_stays_inside(path)) {
        set_error(PACKAGE_ERR_PATH_OUTSIDE);
        return false;
    }
    return resolve_against(path, m_package_path);
}

void PackageDocument::collect_asp_items(StringArray& list)
{
    list.reset(0);
    uint32_t count = list_media_items();
    for (uint32_t i = 0; i < count; ++i) {
        String id, href, media;
        // Indexes rise one by one, which lets get_manifest_item continue from its remembered
        // place. The break covers a walk that finds fewer items than the query counted.
        if (!get_manifest_item(int32_t(i), id, href, media))
            break;
        if (!media.equals_text_nocase(u"text/asp"))
            continue;
        String path;
        if (item_file(href, path))
            list.append(path);
    }
}

// Collects the files that are neither text, nor of the two handheld types named below, nor of
// blank type. The result is the number of media items walked, not of paths added: with five items
// of which three are text, it returns 5 while at most two paths are added.
uint32_t PackageDocument::collect_resource_items(StringArray& paths, StringArray& media_types)
{
    paths.reset(0);
    uint32_t count = list_media_items();
    uint32_t walked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        String id, href, media;
        if (!get_manifest_item(int32_t(i), id, href, media))
            break;
        ++walked;
        if (media.starts_with_text_nocase(u"text/")
            || media.equals_text_nocase(u"application/x-pilot")
            || media.equals_text_nocase(u"application/vnd.palm") || media.is_blank())
            continue;
        String path;
        if (!item_file(href, path))
            continue;
        paths.append(path);
        media_types.append(media);
    }
    return walked;
}

bool PackageDocument::collect_audio_tracks(ChunkArray<AudioTrack>& tracks)
{
    int32_t cursor = 0;
    String href, media, idref;
    while (next_spine_item(cursor, href, media, &idref)) {
        if (!media.starts_with_text_nocase(u"audio/"))
            continue;
        AudioTrack track;
        track.path = href;
        int32_t item = find_item_node(idref);
        // The title attribute wins if it exists, even when empty. Otherwise the title is the file
        // name without folder and last extension, so "music/01.intro.mp3" is called "01.intro".
        if (item < 0 || !decoded_attribute(item, u"title", track.title)) {
            std::u16string name = utf16_of(href);
            size_t slash = name.find_last_of(u"/\\");
            if (slash != std::u16string::npos)
                name = name.substr(slash + 1);
            size_t dot = name.rfind(u'.');
            if (dot != std::u16string::npos)
                name = name.substr(0, dot);
            track.title = string_of(name);
        }
        if (tracks.append(track) < 0)
            set_error(ERR_ARRAY_MEMORY);
    }
    // The list is not emptied at the start, so tracks it held before the call count here too.
    return tracks.count() > 0;
}

} // namespace quil
