// Link actions: the setters by kind, joined texts, entry lists and the action
// of an anchor element.
#include "layout/link_action.h"

#include "layout/element_source.h"
#include "markup/attribute_value.h"

#include <new>

namespace quil {

namespace {

// Used both to build and to split a joined text. Splitting stops at the first mark, so the pair
// comes back intact only while the second text holds no backquote of its own; the first text may
// hold some.
constexpr char16_t JOIN_MARK = u'`';

} // namespace

// Like the other setters of a kind, this writes the fields its kind reads and leaves the rest as
// they were. A record that is set twice can therefore still carry the value, title or words of its
// earlier kind, and readers must go by kind().
void LinkAction::set_open_link(const SharedWString& text)
{
    m_kind = LINK_ACTION_OPEN_LINK;
    m_text = text;
}

void LinkAction::set_script(const SharedWString& text)
{
    m_kind = LINK_ACTION_SCRIPT;
    m_text = text;
}

void LinkAction::set_manual_search(const SharedWString& dictionary, const SharedWString& word)
{
    m_kind = LINK_ACTION_MANUAL_SEARCH;
    m_text = dictionary;
    m_title = word;
}

void LinkAction::set_goto_position(int32_t position)
{
    m_kind = LINK_ACTION_GOTO_POSITION;
    m_value = position;
}

void LinkAction::set_link_command(const SharedWString& link, int32_t position)
{
    m_kind = LINK_ACTION_LINK_COMMAND;
    m_text = link;
    m_value = position;
}

void LinkAction::set_lookup(const SharedWString& link, int32_t entry, const SharedWString& second)
{
    m_kind = LINK_ACTION_LOOKUP;
    m_text = link;
    m_value = entry;
    m_title = second;
}

void LinkAction::set_command(uint16_t object_atom, uint16_t method_atom)
{
    m_kind = LINK_ACTION_COMMAND;
    m_words[0] = object_atom;
    m_words[1] = method_atom;
}

void LinkAction::set_command_with_argument(
    uint16_t object_atom, uint16_t method_atom, int32_t value)
{
    // set_command also writes the plain command kind, so the kind has to be set again after it,
    // not before.
    set_command(object_atom, method_atom);
    m_kind = LINK_ACTION_COMMAND_WITH_ARGUMENT;
    m_value = value;
}

void LinkAction::set_command_with_text(
    uint16_t object_atom, uint16_t method_atom, const SharedWString& text)
{
    set_command(object_atom, method_atom);
    m_kind = LINK_ACTION_COMMAND_WITH_TEXT;
    m_text = text;
}

bool LinkAction::set_joined_texts(const SharedWString& first, const SharedWString& second,
    const SharedWString& title, const SharedWString& name, int32_t value, uint16_t flag_word)
{
    SharedWString joined;
    // The room for both texts and the mark is reserved before any member changes, so running out
    // of memory here leaves the record as it was.
    if (!joined.reserve(second.length() + 1 + first.length()))
        return false;
    joined.append_raw(second);
    joined.append_raw_fill(JOIN_MARK, 1);
    joined.append_raw(first);
    m_kind = LINK_ACTION_JOINED_TEXTS;
    m_text = joined;
    m_value = value;
    m_title = title;
    m_name = name;
    m_words[0] = flag_word;
    return true;
}

void split_joined_text(const SharedWString& text, SharedWString& first, SharedWString& second)
{
    uint32_t mark = 0;
    if (!text.find_char(JOIN_MARK, mark)) {
        // The whole text is copied to first before second is released, because second may be the
        // very object passed as text.
        first = text;
        second.release();
        return;
    }
    // Windows on the one text: read both before writing either output,
    // which may be the text itself.
    SharedWString before;
    SharedWString after;
    // For "ab`cd" the mark is at 2: before takes the 2 characters "ab", and after starts at 3 with
    // "cd".
    before.assign_substring(text, 0, mark);
    after.assign_tail(text, mark + 1);
    second = before;
    first = after;
}

bool LinkAction::set_entry_list(std::span<const LinkEntry> entries, uint32_t start, uint32_t count,
    const SharedWString& text, const SharedWString& title, std::span<const uint8_t> flags,
    bool highlighted)
{
    // Testing start first keeps the subtraction from wrapping, and subtracting avoids a sum start
    // + count that could overflow. With 5 entries and start 3, a count of 2 passes and a count of
    // 3 fails.
    if (start > entries.size() || count > entries.size() - start)
        return false;
    std::unique_ptr<LinkEntry[]> pairs(new (std::nothrow) LinkEntry[count ? count : 1]);
    if (!pairs)
        return false;
    std::unique_ptr<uint8_t[]> marks;
    if (flags.size() == entries.size()) {
        marks.reset(new (std::nothrow) uint8_t[count ? count : 1]);
        if (!marks)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            marks[i] = flags[start + i];
    }
    for (uint32_t i = 0; i < count; ++i)
        pairs[i] = entries[start + i];
    // Members change only from here on, after both allocations have succeeded; this is what keeps
    // a failed call from leaving a half-filled record.
    m_kind = highlighted ? LINK_ACTION_ENTRY_LIST_HIGHLIGHTED : LINK_ACTION_ENTRY_LIST;
    m_text = text;
    m_title = title;
    m_value = int32_t(count);
    m_entries = std::move(pairs);
    // Flags that do not run parallel to the entries leave the old array.
    if (marks)
        m_entry_flags = std::move(marks);
    return true;
}

bool LinkAction::assign(const LinkAction& other)
{
    m_kind = other.m_kind;
    m_text = other.m_text;
    m_value = other.m_value;
    m_title = other.m_title;
    m_words[0] = other.m_words[0];
    m_words[1] = other.m_words[1];
    m_name = other.m_name;
    return true;
}

bool LinkAction::from_anchor(
    ElementSource& element, LinkActionRef& holder, AnchorLinkTest link_test)
{
    holder = make_counted<LinkAction>();
    if (!holder)
        return false;
    LinkAction& action = *holder;
    SharedWString text;
    // The name alone does not make an action: unless a position, link or script follows, the
    // record is dropped below together with its name.
    if (element.find_text_attribute(ATTR_NAME, text))
        action.set_name(text);
    bool produced = false;
    uint32_t position = 0;
    const bool has_position = element.find_value_attribute(ATTR_FILEPOS, position);
    // A usable FILEPOS wins over HREF. With FILEPOS 1200 and an HREF, the action goes to 1200 and
    // the HREF is not read.
    if (has_position && position != VALUE_UNRESOLVED_POSITION) {
        action.set_goto_position(int32_t(position));
        produced = true;
    } else if (element.find_text_attribute(ATTR_HREF, text)) {
        // A position of -1 says the book's compiler could not place the
        // target: only links the frame opens itself remain.
        if (!has_position || (link_test && link_test(text))) {
            action.set_open_link(text);
            produced = true;
        }
    }
    // Read last, so a script replaces the kind and text set by a position or link. A position
    // found earlier stays in value(), but the kind no longer points to it.
    if (element.find_text_attribute(ATTR_ONCLICK, text)) {
        action.set_script(text);
        produced = true;
    }
    if (!produced)
        holder.reset();
    return true;
}

namespace {

bool make_view_command(
    uint16_t object_atom, uint16_t method_atom, int32_t argument, LinkActionRef& holder)
{
    holder = make_counted<LinkAction>();
    if (!holder)
        return false;
    holder->set_command_with_argument(object_atom, method_atom, argument);
    return true;
}

} // namespace

bool make_bookmark_tip_action(int32_t argument, LinkActionRef& holder)
{
    return make_view_command(ATOM_WINDOW, ATOM_DISPLAY_BOOKMARK_TIP, argument, holder);
}

bool make_highlight_action(int32_t argument, LinkActionRef& holder)
{
    return make_view_command(ATOM_BOOKMARKS, HIGHLIGHT_METHOD_ATOM, argument, holder);
}

} // namespace quil
