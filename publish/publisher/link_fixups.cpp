// Link targets and references: sorted, matched, and patched into the text
// once it is complete, frame-stream places made absolute by the body length.
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace quil {

// The anchor is looked at only when the URLs tie. Position and flags take no part, so two targets
// at different places can be equal.
int LinkFixup::compare(const LinkFixup& other) const
{
    int order = url.compare(other.url, false, false);
    if (order == 0)
        order = anchor.compare(other.anchor, false, false);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int32_t Publisher::add_link_target(const LinkFixup& target)
{
    return add_link_target(LinkFixup(target));
}

// The returned index stays good until clear_links(): the list only grows at its end, and
// resolve_links() sorts permutations rather than the records. -1 means memory ran out.
int32_t Publisher::add_link_target(LinkFixup&& target)
{
    try {
        m_targets.push_back(std::move(target));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int32_t(m_targets.size() - 1);
}

int32_t Publisher::add_link_reference(const LinkReference& reference)
{
    return add_link_reference(LinkReference(reference));
}

int32_t Publisher::add_link_reference(LinkReference&& reference)
{
    try {
        m_references.push_back(std::move(reference));
        m_references.back().target = -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int32_t(m_references.size() - 1);
}

void Publisher::clear_links()
{
    // References hold indexes into the targets, so the lists are emptied together.
    m_targets.clear();
    m_references.clear();
    m_image_refs.clear();
}

void Publisher::notice(int32_t code, const std::string& argument)
{
    // The condition is set first, so it is kept even when there is no memory for the argument.
    m_status.set_condition(code);
    try {
        m_notices.push_back({code, argument});
    } catch (const std::bad_alloc&) {
    }
}

namespace {

// Only whether two records are equal in key order decides a match, so each
// distinct folded key gets a number and the sort compares numbers: the
// result is the same as sorting the texts, without reaching into two texts
// at every comparison.
struct LinkKey {
    uint32_t id = 0;
    int compare(const LinkKey& other) const { return id < other.id ? -1 : id > other.id ? 1 : 0; }
};

void append_folded(const String& text, std::u16string& out)
{
    // Link texts are UTF-16 as a rule: only others are copied to convert.
    String converted;
    const String* wide = &text;
    if (text.unit_kind() != UNIT_UTF16) {
        converted = text;
        if (!converted.to_utf16())
            return;
        wide = &converted;
    }
    size_t at = out.size();
    out.resize(at + wide->byte_length() / 2);
    if (out.size() > at)
        std::memcpy(out.data() + at, wide->data(), (out.size() - at) * 2);
    // Folding starts at the appended part. The key's head holds the URL length, and a length of 65
    // is the same unit as 'A': folding it would turn it into 97.
    for (size_t i = at; i < out.size(); ++i)
        if (out[i] >= u'A' && out[i] <= u'Z')
            out[i] = char16_t(out[i] + (u'a' - u'A'));
}

// Numbers for distinct keys: an open-addressed table of hashes with the
// distinct keys beside it (one probe reaches a slot; a key's text is read
// only when the hashes agree).
class LinkKeys {
public:
    // Must run on the same object for targets and references, so that equal texts in both lists
    // get the same id.
    template <class Record> void number(const std::vector<Record>& list, std::vector<LinkKey>& keys)
    {
        keys.resize(list.size());
        // Room is made for the case that every record is a new key, since id_of() itself never
        // grows the table.
        grow(m_count + list.size());
        std::u16string key;
        for (size_t i = 0; i < list.size(); ++i) {
            // The URL's length first: no two pairs of texts give one key.
            key.assign(2, u'\0');
            append_folded(list[i].url, key);
            // URL "ab" with anchor "c" gives 0, 2, a, b, c, while "a" with "bc" gives 0, 1, a, b,
            // c; without the length both would read abc.
            uint32_t url_units = uint32_t(key.size() - 2);
            key[0] = char16_t(url_units >> 16);
            key[1] = char16_t(url_units);
            append_folded(list[i].anchor, key);
            keys[i].id = id_of(key);
        }
    }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t id = EMPTY;
    };
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;

    // Keeps the size a power of two and at least twice the count, so masking works and a probe
    // always reaches an empty slot. A count of 10 gives 32 slots.
    void grow(size_t count)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        if (size <= m_slots.size())
            return;
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(size, Slot());
        for (const Slot& slot : old)
            if (slot.id != EMPTY)
                place(slot);
    }
    size_t place(const Slot& slot)
    {
        size_t mask = m_slots.size() - 1;
        size_t i = size_t(slot.hash) & mask;
        while (m_slots[i].id != EMPTY)
            i = (i + 1) & mask;
        m_slots[i] = slot;
        return i;
    }
    uint32_t id_of(const std::u16string& key)
    {
        uint64_t hash = std::hash<std::u16string>()(key);
        size_t mask = m_slots.size() - 1;
        // Slots are never emptied, so the first empty one proves that the key is new.
        for (size_t i = size_t(hash) & mask; m_slots[i].id != EMPTY; i = (i + 1) & mask)
            if (m_slots[i].hash == hash && m_texts[m_slots[i].id] == key)
                return m_slots[i].id;
        uint32_t id = uint32_t(m_texts.size());
        m_texts.push_back(key);
        place({hash, id});
        ++m_count;
        return id;
    }

    std::vector<Slot> m_slots;
    std::vector<std::u16string> m_texts;
    size_t m_count = 0;
};

} // namespace

// Sorts both lists by key id and walks them side by side, leaving in each reference the index of
// its target or -1. Results of an earlier run are reset first.
void Publisher::resolve_links()
{
    m_status.set_warning(PUB_PROGRESS_RESOLVING);
    uint32_t targets = uint32_t(m_targets.size());
    uint32_t references = uint32_t(m_references.size());
    for (LinkReference& r : m_references) {
        r.target = -1;
        r.report = 1;
    }
    std::vector<uint32_t> target_order, reference_order, scratch;
    std::vector<LinkKey> target_keys, reference_keys;
    try {
        target_order.resize(targets);
        reference_order.resize(references);
        scratch.resize(std::max(targets, references));
        LinkKeys numbering;
        numbering.number(m_targets, target_keys);
        numbering.number(m_references, reference_keys);
    } catch (const std::bad_alloc&) {
        // Every reference stays unresolved rather than half of them.
        m_status.set_error(PUB_ERR_PART_LIST);
        return;
    }
    for (uint32_t i = 0; i < targets; ++i)
        target_order[i] = i;
    for (uint32_t i = 0; i < references; ++i)
        reference_order[i] = i;
    // The sort is stable, so among equal targets the one added first is matched.
    sort_links(target_keys, 0, targets, scratch.data(), target_order.data());
    sort_links(reference_keys, 0, references, scratch.data(), reference_order.data());

    auto same_as_before = [&](uint32_t r) {
        return r > 0
            && reference_keys[reference_order[r]].compare(reference_keys[reference_order[r - 1]])
            == 0;
    };
    // Targets A, B get ids 0, 1 and references B, X, X get 1, 2, 2. B matches the second target; X
    // is greater than both, so the targets run out, and the tail loop leaves the first X to be
    // reported and clears the second.
    uint32_t t = 0, r = 0;
    while (r < references && t < targets) {
        LinkReference& reference = m_references[reference_order[r]];
        int order = reference_keys[reference_order[r]].compare(target_keys[target_order[t]]);
        if (order > 0) {
            ++t;
        } else if (order == 0) {
            reference.target = int32_t(target_order[t]);
            m_targets[target_order[t]].referenced = 1;
            // t stays where it is, so further references with the same key find this target too.
            ++r;
        } else {
            if (same_as_before(r))
                reference.report = 0;
            ++r;
        }
    }
    // What is left after the targets ran out stays unresolved with its report
    // flag set; a run of equal ones is still reported once.
    for (; r < references; ++r)
        if (same_as_before(r))
            m_references[reference_order[r]].report = 0;
}

// Needs the referenced flags from resolve_links(). It is one forward pass, so sections and targets
// must rise in position. Take sections starting at 0, 100 and 200 and a target at 120: the second
// section is kept and the bound moves to 200, so a target at 150 is passed over because its
// section is kept already.
void Publisher::mark_target_sections()
{
    if (m_sections.empty() || m_targets.empty())
        return;
    size_t cursor = 0;
    int64_t bound = m_sections[0].start;
    for (const LinkFixup& target : m_targets) {
        // Frame documents lie behind every section: their targets mark none.
        if (!target.referenced || !target.in_text_stream || target.position < bound)
            continue;
        while (cursor + 1 < m_sections.size()
            && int64_t(m_sections[cursor + 1].start) <= target.position)
            ++cursor;
        m_sections[cursor].keep = 1;
        if (cursor + 1 == m_sections.size())
            break;
        ++cursor;
        bound = m_sections[cursor].start;
    }
}

namespace {

// Fills from the last digit backwards, with leading zeros: 1234 in ten digits is 0000001234.
// Digits beyond the width are dropped, so the value must fit, and width may not exceed the 20
// bytes of a patch.
StreamPatch make_patch(int64_t at, uint64_t value, uint32_t width)
{
    StreamPatch p;
    p.at = at;
    p.length = width;
    for (uint32_t i = width; i-- > 0; value /= 10)
        p.bytes[i] = char('0' + value % 10);
    return p;
}

} // namespace

bool write_stream_patches(Win32File& stream, std::vector<StreamPatch>& patches)
{
    // The stable order matters for two patches at one place: the one added last wins.
    std::stable_sort(patches.begin(), patches.end(),
        [](const StreamPatch& a, const StreamPatch& b) { return a.at < b.at; });
    int64_t length = stream.seek(0, 2);
    if (length < 0)
        return false;
    constexpr int64_t WINDOW = 1 << 20;
    std::vector<uint8_t> window;
    int64_t window_start = -1;
    bool ok = true;
    auto flush = [&]() {
        if (window_start < 0)
            return true;
        bool written = stream.seek(window_start, 0) == window_start
            && stream.write(window.data(), uint32_t(window.size())) == window.size();
        window_start = -1;
        return written;
    };
    for (const StreamPatch& p : patches) {
        if (p.at < 0 || p.at + p.length > length) {
            ok = false; // a placeholder the stream does not hold
            continue;
        }
        if (window_start < 0 || p.at + p.length > window_start + int64_t(window.size())) {
            if (!flush())
                return false;
            // The window starts at the patch and stops at the stream's end, so writing it back
            // never lengthens the stream. With 1,500,000 bytes and a patch at 1,000,000 it holds
            // 500,000.
            int64_t size = std::min<int64_t>(std::max<int64_t>(WINDOW, p.length), length - p.at);
            window.resize(size_t(size));
            if (stream.seek(p.at, 0) != p.at
                || stream.read(window.data(), uint32_t(size)) != uint32_t(size))
                return false;
            // Set only after a full read, so flush() cannot write back a half-filled window.
            window_start = p.at;
        }
        std::copy(p.bytes, p.bytes + p.length, window.begin() + (p.at - window_start));
    }
    return flush() && ok;
}

// Runs after resolve_links() and once body_length() is final. Numbers replace placeholders of the
// same width, so no position moves while patching.
bool Publisher::patch_links(Win32File& stream)
{
    m_status.set_warning(PUB_PROGRESS_PATCHING);
    int64_t here = stream.seek(0, 1);
    const int64_t base = body_length();
    bool ok = true;
    std::vector<StreamPatch> patches;
    try {
        patches.reserve(m_references.size() + m_image_refs.size());
        for (const LinkReference& r : m_references) {
            if (r.target >= 0) {
                // A frame document's target is read at its place in the one
                // text: behind the main part.
                const LinkFixup& t = m_targets[size_t(r.target)];
                // The place and the value are shifted separately: with a body of 5000, a frame
                // target at 20 is written as 5020, even into a link in the main text.
                int64_t value = int64_t(t.position) + (t.in_text_stream ? 0 : base);
                patches.push_back(make_patch(int64_t(r.position) + (r.in_text_stream ? 0 : base),
                    uint64_t(value), LINK_POSITION_DIGITS));
            } else if (r.report) {
                std::string argument = path_to_utf8(r.url);
                if (!r.anchor.is_empty())
                    argument = (r.url.is_empty() ? std::string("global") : argument) + "#"
                        + path_to_utf8(r.anchor);
                notice(PUB_COND_UNRESOLVED_LINK, argument);
            }
        }
        for (const ImageReference& image : m_image_refs) {
            if (image.first_record < 0)
                continue;
            // The number written is one higher than the record: 99998 becomes 99999 and fits,
            // 99999 would become 100000.
            if (image.first_record >= IMAGE_RECORD_LIMIT) {
                // Five digits cannot name it; a cut number would show another
                // picture.
                m_status.set_error(PUB_ERR_MEDIA_FULL);
                notice(PUB_ERR_MEDIA_FULL, std::to_string(image.first_record));
                ok = false;
                continue;
            }
            patches.push_back(
                make_patch(int64_t(image.position) + (image.in_text_stream ? 0 : base),
                    uint64_t(image.first_record) + 1, IMAGE_RECORD_DIGITS));
        }
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
        return false;
    }
    if (!write_stream_patches(stream, patches)) {
        m_status.set_error(ERR_READ);
        ok = false;
    }
    if (here >= 0)
        (void)stream.seek(here, 0);
    return ok;
}

// The first equal target added wins; 0 is returned also when none matches.
int32_t Publisher::find_target_position(const LinkFixup& target) const
{
    for (const LinkFixup& t : m_targets)
        if (t.equal(target))
            return t.position;
    return 0;
}

bool Publisher::add_external_anchor(const LinkFixup& target)
{
    // The last section is kept even when there is no index to enter the anchor in.
    if (!m_sections.empty())
        m_sections.back().keep = 1;
    if (!m_index)
        return false;
    IndexRecordWriter& anchors = m_index->external_anchor_index();
    int32_t entry = -1;
    bool is_new = anchors.find_key(target.anchor, false, entry);
    if (entry < 0)
        return false;
    // A repeated anchor is noted, but its position is added to the entry all the same.
    if (!is_new)
        notice(PUB_COND_ANCHOR_TWICE, path_to_utf8(target.url) + "#" + path_to_utf8(target.anchor));
    uint32_t position = uint32_t(target.position);
    return !anchors.add_values(entry, &position, ANCHOR_TAG_POSITION);
}

} // namespace quil
