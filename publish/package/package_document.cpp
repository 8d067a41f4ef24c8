// The package document: loading, the id index, the manifest and the spine.
// Metadata, guide, output settings and the publisher's lists live in
// package_document_meta.cpp.
#include "publish/package/package_document.h"

#include <unordered_set>

#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_query.h"
#include "markup/markup_writer.h"

namespace quil {

namespace {

// The template of a new package, parsed as UTF-8.
constexpr const char* EMPTY_PACKAGE
    = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<package unique-identifier=\"uid\"><metadata><dc-metadata"
      " xmlns:dc=\"http://purl.org/dc/elements/1.0/\""
      " xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\"></dc-metadata>"
      "<x-metadata></x-metadata></metadata><manifest></manifest><spine></spine>"
      "<tours></tours><guide></guide></package>";

constexpr uint32_t SAVE_OPTIONS = WRITE_CLOSE_EMPTY | WRITE_SKIP_BLANK | WRITE_UNWRAP;

} // namespace

// The last argument of percent_code_string picks the direction, true to encode. When the
// conversion reports failure the href comes back unchanged, so callers get a usable string and no
// error is recorded.
String percent_encoded(const String& href)
{
    String out;
    if (!percent_code_string(href, out, true))
        return String(href);
    return out;
}

String percent_decoded(const String& href)
{
    String out;
    if (!percent_code_string(href, out, false))
        return String(href);
    return out;
}

// Judges a path by its text alone, without looking at the disk. It is split at both kinds of
// separator and only a step that is exactly ".." is refused: "a/../b" fails, while "a..b/c"
// passes. An empty path stands for the package's folder itself and passes. Percent escapes are not
// decoded here, so an href has to be decoded before it is passed in.
bool package_path_stays_inside(const String& path)
{
    std::u16string p = utf16_of(path);
    if (p.empty())
        return true;
    // A leading separator makes the path absolute. A colon in second place marks a Windows drive,
    // and the test also catches drive-relative forms such as "c:x".
    if (p[0] == u'/' || p[0] == u'\\' || (p.size() > 1 && p[1] == u':'))
        return false;
    size_t start = 0;
    // The bound is <= so that the step after the last separator is looked at too, even an empty
    // one. For "a/.." the steps begin at 0 and 2, and the second is refused. When no separator is
    // left, end becomes the size, start moves one past it and the loop ends.
    while (start <= p.size()) {
        size_t end = p.find_first_of(u"/\\", start);
        if (end == std::u16string::npos)
            end = p.size();
        if (p.compare(start, end - start, u"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

PackageDocument::PackageDocument()
{
    reset();
}

PackageDocument::~PackageDocument() = default;

// Everything cleared here refers to the tree by node index or was derived from it, so it has to go
// together with the base document's nodes. The section slots return to 0, the code page to -1
// until a parse supplies one, and the media cursor to -1, which makes the next get_manifest_item
// walk from the start. A new field that depends on the tree belongs here too.
void PackageDocument::reset()
{
    MarkupDocument::reset();
    m_manifest = m_spine = m_metadata = m_dc_metadata = m_x_metadata = 0;
    m_guide = m_tours = m_package = 0;
    m_code_page = -1;
    m_live_items = 0;
    m_next_item = 1;
    m_ids.clear();
    m_id_order.clear();
    m_media_cursor = -1;
    m_media_position = 0;
    m_media_node = -1;
}

// No index_manifest call is needed: the template's manifest has no items, so the empty id index
// and the counters left by reset already describe it. The first generated id will be "item1".
bool PackageDocument::create_empty()
{
    reset();
    String text(EMPTY_PACKAGE, CODEPAGE_UTF8);
    text.set_cursor(NO_POSITION, 1);
    text.select_all();
    set_parse_mode(PARSE_XML);
    parse(text);
    m_code_page = CODEPAGE_UTF8;
    locate_sections();
    return status().ok();
}

// The order of the steps matters. locate_sections fills the slots that the two later steps read,
// and add_missing_spine_refs works from the tree alone, so it can run before the id index exists.
// A missing section passes locate_sections and is turned into an error by index_manifest at the
// end.
bool PackageDocument::load(const String& path)
{
    // A document loaded before starts afresh rather than growing.
    reset();
    status().clear();
    m_package_path = path;
    m_code_page = load_file(path, PARSE_XML);
    if (!status().ok() || !locate_sections())
        return false;
    add_missing_spine_refs();
    return index_manifest();
}

void PackageDocument::save(const String& path)
{
    // The code page is the one load_file returned, or UTF-8 for a package made by create_empty.
    save_to_file(path, SAVE_OPTIONS, m_code_page, String());
}

// One pass over the nodes, matching elements by name wherever they stand in the tree. Each match
// overwrites its slot, so the last element of a name wins. A slot without a match keeps its value,
// which is 0 after reset. The result is true for any tree with nodes, even if no section was
// found.
bool PackageDocument::locate_sections()
{
    if (node_count() == 0)
        return false;
    struct Section {
        const char16_t* name;
        int32_t PackageDocument::*slot;
    };
    // Pointers to members let one loop fill all the slots. A further section needs a row here and
    // a slot that reset clears.
    static const Section SECTIONS[] = {
        {u"metadata", &PackageDocument::m_metadata},
        {u"dc-metadata", &PackageDocument::m_dc_metadata},
        {u"x-metadata", &PackageDocument::m_x_metadata},
        {u"spine", &PackageDocument::m_spine},
        {u"manifest", &PackageDocument::m_manifest},
        {u"guide", &PackageDocument::m_guide},
        {u"tours", &PackageDocument::m_tours},
        {u"package", &PackageDocument::m_package},
    };
    // Starts at 1 because index 0 is the root, and a slot value of 0 means that the section is
    // absent.
    for (uint32_t i = 1; i < node_count(); ++i) {
        if (!is_element(int32_t(i)))
            continue;
        for (const Section& s : SECTIONS)
            if (element_named(int32_t(i), s.name)) {
                this->*s.slot = int32_t(i);
                break;
            }
    }
    return true;
}

// Rebuilds the id index and the counters from the item children of the manifest. The sections are
// checked in turn, so when several are missing the first one tested decides the error code.
bool PackageDocument::index_manifest()
{
    if (m_manifest == 0) {
        set_error(PACKAGE_ERR_NO_MANIFEST);
        return false;
    }
    if (m_spine == 0) {
        set_error(PACKAGE_ERR_NO_SPINE);
        return false;
    }
    if (m_dc_metadata == 0) {
        set_error(PACKAGE_ERR_NO_DC_METADATA);
        return false;
    }
    m_next_item = 1;
    m_ids.clear();
    m_id_order.clear();
    const MarkupNode& manifest = node_unchecked(uint32_t(m_manifest));
    for (uint32_t i = 0; i < manifest.child_count(); ++i) {
        int32_t item = int32_t(manifest.child(i));
        if (!element_named(item, u"item"))
            continue;
        String id;
        // An item without an id is entered under the empty key, so a lookup with an empty id can
        // find it.
        if (!raw_attribute(item, u"id", id))
            id = String(u"");
        enter_id(id_key(id), item);
        // Generated ids continue after the highest "itemN" the package has.
        std::u16string text = utf16_of(id);
        // The prefix matches in either case, blanks may follow it, and text after the digits is
        // ignored: "Item 12b" counts as 12 and moves m_next_item to 13. In "items3" no digit
        // follows the prefix directly, so it has no effect.
        if (text.size() >= 4 && ascii_lower(text[0]) == 'i' && ascii_lower(text[1]) == 't'
            && ascii_lower(text[2]) == 'e' && ascii_lower(text[3]) == 'm') {
            size_t k = 4;
            while (k < text.size() && is_blank_char(text[k]))
                ++k;
            uint64_t value = 0;
            size_t digits = 0;
            while (k < text.size() && text[k] >= u'0' && text[k] <= u'9') {
                // Once the value reaches 0xFFFFFFFF it stops growing, so a long run of digits
                // cannot overflow the 64 bits. Such a value then fails the range test below and
                // leaves m_next_item as it was.
                if (value < 0xFFFFFFFFull)
                    value = value * 10 + uint32_t(text[k] - u'0');
                ++k;
                ++digits;
            }
            if (digits && value >= m_next_item && value < 0xFFFFFFFFull)
                m_next_item = uint32_t(value) + 1;
        }
    }
    // m_id_order lists each distinct id once, so items that share an id count as one live item.
    m_live_items = uint32_t(m_id_order.size());
    m_media_cursor = -1;
    m_media_position = 0;
    m_media_node = -1;
    return true;
}

// ---- the id index --------------------------------------------------------------

std::string PackageDocument::id_key(const String& id) const
{
    // Keyed by the id's UTF-8 bytes: bytewise, so case-sensitive, and
    // lossless whatever the package's code page.
    String key(id);
    key.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(key.range_data()), key.range_byte_length());
}

// Both taking and freeing an id go through here. A key joins m_id_order only the first time it is
// seen and stays there when its node later becomes -1, which is how add_manifest_item can find
// free ids again. A nonzero result of insert_value means failure and becomes the document's error.
void PackageDocument::enter_id(const std::string& key, int32_t node)
{
    if (m_ids.find(key.data(), uint32_t(key.size())) < 0)
        m_id_order.push_back(key);
    if (m_ids.insert_value(key.data(), uint32_t(key.size()), uint32_t(node)))
        set_error(ERR_ARRAY_MEMORY);
}

// A key that was never entered and one that was freed both come out negative, and callers test
// only for that.
int32_t PackageDocument::indexed_node(const std::string& key) const
{
    return int32_t(m_ids.lookup(key.data(), uint32_t(key.size()), NO_NODE));
}

// ---- manifest ----------------------------------------------------------------------

int32_t PackageDocument::find_item_node(const String& id) const
{
    int32_t node = indexed_node(id_key(id));
    return node >= 0 ? node : -1;
}

bool PackageDocument::item_id(int32_t node, String& id) const
{
    return raw_attribute(node, u"id", id);
}

bool PackageDocument::item_idref(int32_t node, String& idref) const
{
    return raw_attribute(node, u"idref", idref);
}

// Returns the new item's node, or -1 when there is no manifest, the id is in use or the element
// cannot be completed. An id that was freed earlier may be given again. An empty id asks for one:
// the first free id in order of entry is reused, and otherwise "item" plus m_next_item is made.
int32_t PackageDocument::add_manifest_item(
    const String& id, const String& href, const String& media_type)
{
    std::string key = id_key(id);
    if (m_manifest == 0 || (!key.empty() && indexed_node(key) >= 0))
        return -1;
    int32_t item = add_child_element(m_manifest, String(u"item"), true);
    if (item < 0)
        return -1;
    String chosen(id);
    if (key.empty()) {
        bool reused = false;
        // The list is longer than the live count only when some id is free, so the scan is skipped
        // otherwise. After adding a, b and c and removing b, three ids are listed and two are
        // live, and the scan picks b.
        if (m_id_order.size() > m_live_items)
            for (const std::string& k : m_id_order)
                if (indexed_node(k) < 0) {
                    key = k;
                    chosen = String(k.c_str(), CODEPAGE_UTF8);
                    reused = true;
                    break;
                }
        if (!reused) {
            std::string generated = "item" + std::to_string(m_next_item);
            ++m_next_item;
            key = generated;
            chosen = String(generated.c_str(), CODEPAGE_UTF8);
        }
    }
    enter_id(key, item);
    bool set = set_attribute(uint32_t(item), String(u"id"), chosen, false)
        && set_attribute(uint32_t(item), String(u"media-type"), media_type, false);
    if (set && !href.is_empty())
        set = set_attribute(uint32_t(item), String(u"href"), percent_encoded(href), false);
    // The attempt is undone: the id becomes free and the half-built element leaves the tree.
    // m_live_items has not been raised yet and needs no correction. A generated number is not
    // handed back, but its id now waits in m_id_order as a free one.
    if (!set) {
        enter_id(key, -1);
        remove_node(uint32_t(item), false);
        return -1;
    }
    ++m_live_items;
    return item;
}

// The id is marked free rather than erased, so it can be handed out again. Itemrefs in the spine
// that name it stay where they are; remove_spine_ref takes those out.
bool PackageDocument::remove_manifest_item(const String& id)
{
    std::string key = id_key(id);
    int32_t node = indexed_node(key);
    if (node < 0)
        return false;
    enter_id(key, -1);
    remove_node(uint32_t(node), false);
    if (m_live_items)
        --m_live_items;
    return true;
}

// Values go to the place the item already uses: the href to an input child if there is one, the
// stylesheet to a stylesheet child before the attribute. An empty title, plugin id, stylesheet or
// output removes what was there, whereas href and media type are written even when empty. The
// results of set_attribute are dropped, so false means only that the node is no element or that
// the output child could not be added.
bool PackageDocument::set_item_properties(int32_t node, const String& href,
    const String& media_type, const String& title, const String& plugin_id,
    const String& stylesheet, const String& output)
{
    if (!is_element(node))
        return false;
    uint32_t item = uint32_t(node);
    int32_t input = nth_child(node, u"input", 0);
    (void)set_attribute(
        input >= 0 ? uint32_t(input) : item, String(u"href"), percent_encoded(href), false);
    (void)set_attribute(item, String(u"media-type"), media_type, false);
    auto set_or_remove = [&](uint32_t target, const char16_t* name, const String& value) {
        if (value.is_empty())
            remove_attribute(target, String(name));
        else
            (void)set_attribute(target, String(name), value, true);
    };
    set_or_remove(item, u"title", title);
    set_or_remove(item, u"plugin-id", plugin_id);
    // A child element that carried only an href goes with it.
    auto drop_href_child = [&](int32_t child) {
        if (child < 0)
            return;
        remove_attribute(uint32_t(child), String(u"href"));
        if (node_unchecked(uint32_t(child)).child_count() == 0)
            remove_node(uint32_t(child), false);
    };
    int32_t sheet = nth_child(node, u"stylesheet", 0);
    if (stylesheet.is_empty()) {
        remove_attribute(item, String(u"stylesheet"));
        drop_href_child(sheet);
    } else if (sheet >= 0) {
        (void)set_attribute(uint32_t(sheet), String(u"href"), percent_encoded(stylesheet), true);
    } else {
        (void)set_attribute(item, String(u"stylesheet"), percent_encoded(stylesheet), true);
    }
    int32_t out = nth_child(node, u"output", 0);
    if (output.is_empty()) {
        drop_href_child(out);
    } else {
        if (out < 0)
            out = add_child_element(node, String(u"output"), false);
        if (out < 0)
            return false;
        (void)set_attribute(uint32_t(out), String(u"href"), percent_encoded(output), true);
    }
    return true;
}

// Compares the item's type attribute, not its media-type, and takes the first match in manifest
// order. The two results are written only on a match, each as an empty string if its attribute is
// absent.
int32_t PackageDocument::find_item_by_type(
    const String& type, String& media_type, String& href) const
{
    if (m_manifest == 0)
        return -1;
    const MarkupNode& manifest = node_unchecked(uint32_t(m_manifest));
    for (uint32_t i = 0; i < manifest.child_count(); ++i) {
        int32_t item = int32_t(manifest.child(i));
        String t;
        if (!element_named(item, u"item") || !raw_attribute(item, u"type", t)
            || !t.equals_nocase(type))
            continue;
        if (!raw_attribute(item, u"media-type", media_type))
            media_type = String(u"");
        String h;
        href = raw_attribute(item, u"href", h) ? percent_decoded(h) : String(u"");
        return item;
    }
    return -1;
}

bool PackageDocument::is_typed_item(int32_t node) const
{
    String kind, media;
    return raw_attribute(node, u"ui-item-type", kind) && raw_attribute(node, u"media-type", media)
        && media.equals(String(u"text/x-qst-manifest-item"), false, true);
}

// Leaves the id index as it is. For a manifest item, remove_manifest_item is the call that also
// frees the id.
void PackageDocument::remove_element(int32_t node)
{
    if (node > 0)
        remove_node(uint32_t(node), false);
}

// The index counts only items with a non-empty media-type. The last hit is remembered, so a caller
// that asks for 0, 1, 2 and so on walks the manifest once in all instead of restarting for each
// index.
bool PackageDocument::get_manifest_item(int32_t index, String& id, String& href, String& media_type)
{
    if (index < 0 || m_manifest == 0)
        return false;
    const MarkupNode& manifest = node_unchecked(uint32_t(m_manifest));
    uint32_t count = manifest.child_count();
    int32_t seen = -1;
    uint32_t pos = 0;
    // The remembered place is used only if the same node still stands at that position and the
    // index is not before it. Otherwise the walk starts at the first child. With item 4 remembered
    // at child 9 and index 5 wanted, seen starts at 3, child 9 counts as 4 again, and the next
    // media item is the hit.
    if (m_media_cursor >= 0 && index >= m_media_cursor && m_media_position < count
        && int32_t(manifest.child(m_media_position)) == m_media_node) {
        seen = m_media_cursor - 1;
        pos = m_media_position;
    }
    for (; pos < count; ++pos) {
        int32_t item = int32_t(manifest.child(pos));
        String media;
        if (!element_named(item, u"item") || !raw_attribute(item, u"media-type", media)
            || media.is_empty())
            continue;
        if (++seen < index)
            continue;
        m_media_cursor = seen;
        m_media_position = pos;
        m_media_node = item;
        if (!raw_attribute(item, u"id", id))
            id = String(u"");
        String h;
        href = raw_attribute(item, u"href", h) ? percent_decoded(h) : String(u"");
        media_type = media;
        return true;
    }
    return false;
}

// An unknown id leaves both results untouched. For a known one they are cleared first, so an
// absent attribute yields an empty string and not the value of an earlier call.
bool PackageDocument::find_manifest_item(const String& id, String& href, String& media_type)
{
    int32_t item = find_item_node(id);
    if (item < 0)
        return false;
    href = String(u"");
    media_type = String(u"");
    String h;
    if (raw_attribute(item, u"href", h))
        href = percent_decoded(h);
    (void)raw_attribute(item, u"media-type", media_type);
    return true;
}

// Selects by the same condition that get_manifest_item counts by, so the result serves as the
// upper bound for its index. A failed query gives 0.
uint32_t PackageDocument::list_media_items()
{
    if (m_manifest == 0)
        return 0;
    GrowArray<uint32_t> found;
    if (markup_select(*this, String(u"item[@media-type!='']"), uint32_t(m_manifest), found) != 0)
        return 0;
    return found.count();
}

// ---- spine ---------------------------------------------------------------------------

uint32_t PackageDocument::spine_item_count() const
{
    if (m_spine == 0 || m_manifest == 0)
        return 0;
    uint32_t n = 0;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    for (uint32_t i = 0; i < spine.child_count(); ++i)
        if (element_named(int32_t(spine.child(i)), u"itemref"))
            ++n;
    return n;
}

// The cursor is a position among all children of the spine, not a count of itemrefs; start it at
// 0. It moves past the itemref before the item is looked up, so false can mean the end of the
// spine or an idref without an item, and in the second case the cursor already stands behind that
// itemref and idref is filled in.
bool PackageDocument::next_spine_item(
    int32_t& cursor, String& href, String& media_type, String* idref)
{
    if (m_spine == 0 || m_manifest == 0 || cursor < 0)
        return false;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    while (uint32_t(cursor) < spine.child_count()
        && !element_named(int32_t(spine.child(uint32_t(cursor))), u"itemref"))
        ++cursor;
    if (uint32_t(cursor) >= spine.child_count())
        return false;
    String ref;
    if (!raw_attribute(int32_t(spine.child(uint32_t(cursor))), u"idref", ref))
        ref = String(u"");
    if (idref)
        *idref = ref;
    ++cursor;
    return find_manifest_item(ref, href, media_type);
}

bool PackageDocument::add_spine_ref(const String& idref, int32_t position)
{
    if (m_spine == 0)
        return false;
    int32_t ref = add_child_element(m_spine, String(u"itemref"), false);
    if (ref < 0)
        return false;
    // The element was appended at the end, so -1 needs no move.
    if (position != -1)
        move_node(uint32_t(ref), uint32_t(m_spine), position);
    (void)set_attribute(uint32_t(ref), String(u"idref"), idref, false);
    return status().ok();
}

bool PackageDocument::add_spine_ref_for_item(int32_t node, int32_t position)
{
    String id;
    return item_id(node, id) && add_spine_ref(id, position);
}

bool PackageDocument::remove_spine_ref(const String& idref)
{
    if (m_spine == 0)
        return false;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    for (uint32_t i = 0; i < spine.child_count(); ++i) {
        int32_t ref = int32_t(spine.child(i));
        String value;
        if (element_named(ref, u"itemref") && raw_attribute(ref, u"idref", value)
            && value.equals_nocase(idref)) {
            remove_node(uint32_t(ref), false);
            return true;
        }
    }
    return false;
}

// Moves an itemref to the place of another, or to the end when other is null. Both searches run
// through the whole spine, so among repeated idrefs the last one counts. Nothing is moved unless
// every itemref asked for was found.
bool PackageDocument::move_spine_ref(const String& idref, const String* other)
{
    if (m_spine == 0)
        return false;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    int32_t moved = -1, before = -1;
    for (uint32_t i = 0; i < spine.child_count(); ++i) {
        int32_t ref = int32_t(spine.child(i));
        String value;
        if (!element_named(ref, u"itemref") || !raw_attribute(ref, u"idref", value))
            continue;
        if (value.equals_nocase(idref))
            moved = ref;
        if (other && value.equals_nocase(*other))
            before = ref;
    }
    if (moved < 0 || (other && before < 0))
        return false;
    int32_t position = -1;
    if (other)
        position = int32_t(child_position(uint32_t(m_spine), uint32_t(before)));
    move_node(uint32_t(moved), uint32_t(m_spine), position);
    return status().ok();
}

bool PackageDocument::move_into_spine(int32_t node, int32_t position)
{
    if (m_spine == 0 || node <= 0)
        return false;
    move_node(uint32_t(node), uint32_t(m_spine), position);
    return status().ok();
}

// Gives each content document of the manifest a place in the reading order by appending an itemref
// for those the spine does not name. Items with other media types, such as images, are passed
// over.
void PackageDocument::add_missing_spine_refs()
{
    if (m_manifest == 0 || m_spine == 0)
        return;
    // The spine's idrefs, case folded, looked up once per content item.
    auto folded = [](const String& text) {
        std::u16string units = utf16_of(text);
        for (char16_t& c : units)
            c = char16_t(ascii_lower(c));
        return units;
    };
    std::unordered_set<std::u16string> present;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    for (uint32_t k = 0; k < spine.child_count(); ++k) {
        String ref;
        if (raw_attribute(int32_t(spine.child(k)), u"idref", ref))
            present.insert(folded(ref));
    }
    const MarkupNode& manifest = node_unchecked(uint32_t(m_manifest));
    for (uint32_t i = 0; i < manifest.child_count(); ++i) {
        int32_t item = int32_t(manifest.child(i));
        String media, id;
        if (!is_element(item) || !raw_attribute(item, u"media-type", media)
            || !(media.equals_text_nocase(u"text/x-oeb1-document")
                || media.equals_text_nocase(u"text/html")))
            continue;
        if (!raw_attribute(item, u"id", id))
            id = String(u"");
        // The insert both tests and records: its second member is true only for an id not seen
        // before, so two items with the same folded id lead to one itemref.
        if (present.insert(folded(id)).second)
            (void)add_spine_ref(id, -1);
    }
}

// Resolves each idref through the id index, so index_manifest has to have run. The first idref
// without an item sets the error and ends the check. A package without a spine passes here.
bool PackageDocument::verify_spine()
{
    if (m_spine == 0)
        return true;
    const MarkupNode& spine = node_unchecked(uint32_t(m_spine));
    for (uint32_t i = 0; i < spine.child_count(); ++i) {
        int32_t ref = int32_t(node_unchecked(uint32_t(m_spine)).child(i));
        if (!element_named(ref, u"itemref"))
            continue;
        String idref, href, media;
        if (!raw_attribute(ref, u"idref", idref))
            idref = String(u"");
        if (!find_manifest_item(idref, href, media)) {
            set_error(PACKAGE_ERR_SPINE_UNRESOLVED);
            return false;
        }
    }
    return true;
}

// ---- small node helpers ---------------------------------------------------------------

int32_t PackageDocument::add_child_element(int32_t parent, const String& name, bool end_tag)
{
    // A negative parent has to be refused before the cast, which would turn -1 into a huge index.
    if (parent < 0 || !valid(uint32_t(parent)))
        return -1;
    uint32_t index = add_element(uint32_t(parent), name, NO_POSITION, NO_POSITION, false);
    if (index == NO_NODE)
        return -1;
    MarkupNode& element = node(index);
    // The two flags are kept opposite: an element has either a separate end tag or the
    // empty-element form.
    element.closed = end_tag ? 1 : 0;
    element.self_closing = end_tag ? 0 : 1;
    return int32_t(index);
}

int32_t PackageDocument::nth_child(int32_t parent, const char16_t* name, uint32_t n) const
{
    if (parent < 0 || !valid(uint32_t(parent)))
        return -1;
    uint32_t found = nth_child_element(node_unchecked(uint32_t(parent)), String(name), n);
    return found == NO_NODE ? -1 : int32_t(found);
}

bool PackageDocument::raw_attribute(int32_t node, const char16_t* name, String& out) const
{
    return is_element(node) && get_attribute(uint32_t(node), String(name), out, false);
}

// Unlike raw_attribute, this resolves entities: a stored "A&amp;B" is returned as "A&B" here and
// unchanged there.
bool PackageDocument::decoded_attribute(int32_t node, const char16_t* name, String& out) const
{
    return is_element(node) && get_attribute(uint32_t(node), String(name), out, true);
}

bool PackageDocument::is_element(int32_t node) const
{
    // Index 0 fails on purpose, since it stands for an absent section. The validity test must come
    // before node_unchecked.
    return node > 0 && valid(uint32_t(node)) && node_unchecked(uint32_t(node)).kind == NODE_ELEMENT;
}

bool PackageDocument::element_named(int32_t node, const char16_t* name) const
{
    return is_element(node) && value_equals(node_unchecked(uint32_t(node)), String(name));
}

} // namespace quil
