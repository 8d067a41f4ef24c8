// LinkAction: what happens when the reader activates something on a page (an
// anchor, a bookmark mark, an annotation, a dictionary entry, a script
// handler). Text styles, flow items, highlight shapes and active items share
// one record through LinkActionRef; the page frame dispatches it by kind.
//
// Records are counted holds of the user-interface thread (core/base/counted.h):
// a new record starts with its maker's hold, which LinkActionRef::adopt takes.
//
// Typical use:
//     LinkActionRef action = make_counted<LinkAction>();
//     action->set_open_link(href);
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "script/script_atoms.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quil {

class ElementSource;

// The kinds as the builders fill them and the page frame acts on them.
enum LinkActionKind : uint32_t {
    LINK_ACTION_NONE = 0, // title and name only
    LINK_ACTION_OPEN_LINK = 1, // text: a link to open
    LINK_ACTION_LINK_COMMAND = 2, // text: a link opened with a view command, value its argument
    LINK_ACTION_GOTO_POSITION = 3, // value: a document position
    LINK_ACTION_SCRIPT = 4, // text: script source
    LINK_ACTION_COMMAND = 5, // object and method atoms
    LINK_ACTION_COMMAND_WITH_ARGUMENT = 6, // atoms, value: the argument
    LINK_ACTION_COMMAND_WITH_TEXT = 7, // atoms, text
    LINK_ACTION_LOOKUP = 8, // a dictionary lookup of the reader controller
    LINK_ACTION_ENTRY_LIST = 9, // text, title, value: count, entries and flags
    LINK_ACTION_JOINED_TEXTS = 10, // text: second "`" first; value, title, name, flag word
    LINK_ACTION_ENTRY_LIST_HIGHLIGHTED = 11, // as 9, drawn highlighted
    // The reader's own, beyond the kinds records carry: text a dictionary's
    // link, title the word searched there.
    LINK_ACTION_MANUAL_SEARCH = 0x100,
};

// The method atom of the highlight command of annotation marks; the atom
// table has no name for it.
constexpr uint16_t HIGHLIGHT_METHOD_ATOM = 80;

// One entry of a kind-9 or kind-11 record: a pair of 32-bit words whose
// meaning belongs to the dictionary lookup.
struct LinkEntry {
    uint32_t first = 0;
    uint32_t second = 0;
};

// Whether the HREF of an anchor whose FILEPOS is -1 names a command page or a
// part inside a book. The page browser's link parser answers it; the layout
// engine stands below the browser and is handed the test.
using AnchorLinkTest = bool (*)(const SharedWString& link_text);

class LinkAction : public Counted {
public:
    LinkAction() = default;
    ~LinkAction() override = default;

    uint32_t kind() const { return m_kind; }
    const SharedWString& text() const { return m_text; }
    int32_t value() const { return m_value; }
    uint16_t object_atom() const { return m_words[0]; }
    uint16_t method_atom() const { return m_words[1]; }
    // Kind 10 keeps its flag word where the other kinds keep the object atom.
    uint16_t flag_word() const { return m_words[0]; }
    const SharedWString& title() const { return m_title; }
    const SharedWString& name() const { return m_name; }
    // Kinds 9 and 11: value() pairs, and flags for each when the list they
    // were taken from had them (else null).
    const LinkEntry* entries() const { return m_entries.get(); }
    const uint8_t* entry_flags() const { return m_entry_flags.get(); }

    void set_open_link(const SharedWString& text);
    void set_script(const SharedWString& text);
    // The dictionary opened and its index searched for the word.
    void set_manual_search(const SharedWString& dictionary, const SharedWString& word);
    void set_goto_position(int32_t position);
    // Kind 2: the link, opened with the view command of the position.
    void set_link_command(const SharedWString& link, int32_t position);
    // Kind 8: the dictionary's link, the entry number and the second text.
    void set_lookup(const SharedWString& link, int32_t entry, const SharedWString& second);
    void set_command(uint16_t object_atom, uint16_t method_atom);
    void set_command_with_argument(uint16_t object_atom, uint16_t method_atom, int32_t value);
    void set_command_with_text(
        uint16_t object_atom, uint16_t method_atom, const SharedWString& text);
    // Records made elsewhere may carry any kind; the frame runs the kinds it
    // does not know as commands of their two words.
    void set_kind(uint32_t kind) { m_kind = kind; }
    void set_title(const SharedWString& text) { m_title = text; }
    void set_name(const SharedWString& text) { m_name = text; }
    // Kind 10: text = second + "`" + first. False when memory runs out.
    [[nodiscard]] bool set_joined_texts(const SharedWString& first, const SharedWString& second,
        const SharedWString& title, const SharedWString& name, int32_t value, uint16_t flag_word);
    // Kind 11 when highlighted, else 9: the pairs [start, start + count) of
    // entries, and the flags of the same positions when flags runs parallel
    // to entries (as many of them); otherwise no flags. False when the range
    // lies outside entries or memory runs out (the record is then unchanged).
    [[nodiscard]] bool set_entry_list(std::span<const LinkEntry> entries, uint32_t start,
        uint32_t count, const SharedWString& text, const SharedWString& title,
        std::span<const uint8_t> flags, bool highlighted);

    // Copies kind, text, value, title, the two words and name; the entry
    // arrays stay as they were.
    bool assign(const LinkAction& other);
    // Text, title and name are all empty.
    bool is_empty() const { return m_text.is_empty() && m_title.is_empty() && m_name.is_empty(); }

    // The action of an A element, in a new record that replaces the holder's;
    // the holder is left empty when the anchor names no action. An HREF that
    // comes with FILEPOS -1 is taken only when link_test accepts it (never
    // without a test). False only when memory runs out.
    [[nodiscard]] static bool from_anchor(
        ElementSource& element, Ref<LinkAction>& holder, AnchorLinkTest link_test);

private:
    uint32_t m_kind = LINK_ACTION_NONE;
    SharedWString m_text;
    int32_t m_value = 0;
    std::unique_ptr<LinkEntry[]> m_entries;
    std::unique_ptr<uint8_t[]> m_entry_flags;
    uint16_t m_words[2] = {};
    SharedWString m_title;
    SharedWString m_name;
};

using LinkActionRef = Ref<LinkAction>;

// First and second of a joined text: second is what comes before the first
// backquote, first what follows it; without a backquote first is the whole
// text and second is empty.
void split_joined_text(const SharedWString& text, SharedWString& first, SharedWString& second);

// The view commands of annotation marks, each in a new record that replaces
// the holder's (kind 6): window.display_bookmark_tip(argument) and the
// bookmarks' highlight command. False when memory runs out (holder emptied).
[[nodiscard]] bool make_bookmark_tip_action(int32_t argument, LinkActionRef& holder);
[[nodiscard]] bool make_highlight_action(int32_t argument, LinkActionRef& holder);

} // namespace quil
