// Link actions: the kinds as each setter fills them, holds shared and
// released, joined texts, entry lists, copies, and the action of an anchor.
#include "layout/link_action.h"

#include "layout/element_source.h"
#include "markup/attribute_value.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

// A text with no characters pointer comes out as an empty string, so an expected u"" matches both
// a text never set and one set to nothing. The stored length sets the size, not a search for a
// terminator.
std::u16string text_of(const SharedWString& s)
{
    return s.chars() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

SharedWString w(const char16_t* s)
{
    return SharedWString(s);
}

// An element with text attributes and converted values, as the style stack
// gives them.
class FakeElement : public ElementSource {
public:
    // Texts and converted values sit in separate maps, each reached by its own find method. A
    // position placed in values is therefore never seen by a text lookup of the same id.
    std::map<uint16_t, std::u16string> texts;
    std::map<uint16_t, uint32_t> values;

    bool position_word(uint32_t& word) override
    {
        word = 0;
        return true;
    }
    uint16_t tag_id(bool& end_tag, bool& ignore) override
    {
        end_tag = ignore = false;
        return 48;
    }
    // The count covers both maps, but attribute_at yields nothing for any index. Code run against
    // this element gets its attributes by id, through the two find methods.
    uint32_t attribute_count() override { return uint32_t(texts.size() + values.size()); }
    bool attribute_at(uint32_t, uint16_t&, SharedWString&) override { return false; }
    // On a miss the output is left as the caller had it, so the return value alone tells whether
    // the attribute exists. The value lookup below keeps the same rule.
    bool find_text_attribute(uint16_t id, SharedWString& text) override
    {
        auto it = texts.find(id);
        if (it == texts.end())
            return false;
        text = SharedWString(it->second.c_str(), uint32_t(it->second.size()));
        return true;
    }
    bool find_value_attribute(uint16_t id, uint32_t& word) override
    {
        auto it = values.find(id);
        if (it == values.end())
            return false;
        word = it->second;
        return true;
    }
};

TEST(LinkAction, NewRecordIsEmptyKindZeroWithOneHold)
{
    LinkActionRef a = make_counted<LinkAction>();
    ASSERT_TRUE(a);
    // The reference returned by make_counted is itself the one hold; nothing else has to be
    // released.
    EXPECT_EQ(a->references(), 1);
    EXPECT_EQ(a->kind(), LINK_ACTION_NONE);
    EXPECT_TRUE(a->is_empty());
    EXPECT_EQ(a->value(), 0);
    EXPECT_EQ(a->entries(), nullptr);
    EXPECT_EQ(a->entry_flags(), nullptr);
}

TEST(LinkAction, HoldsAreSharedAndTheLastOneEndsTheRecord)
{
    LinkActionRef a = make_counted<LinkAction>();
    // A raw pointer adds no hold, which lets the count be read after a has let go. It stays valid
    // only while b still refers to the record.
    LinkAction* record = a.get();
    LinkActionRef b;
    b = a;
    EXPECT_EQ(record->references(), 2);
    a.reset();
    EXPECT_EQ(record->references(), 1);
    EXPECT_EQ(b.get(), record);
    // adopt takes over the hold a new record starts with instead of adding one, hence a count of 1
    // and not 2.
    LinkActionRef c = LinkActionRef::adopt(new LinkAction());
    EXPECT_EQ(c->references(), 1);
    b = c; // the first record's last hold goes
    // From here on the raw pointer to the first record must not be read, since neither a, b nor c
    // holds that record any more.
    EXPECT_EQ(c->references(), 2);
}

// Each setter with the kind it gives and the fields it fills; the kinds
// without a setter here (2 and 8) are the page frame's and the reader
// controller's, and have their names in the kind table.
TEST(LinkAction, SettersFillTheirKinds)
{
    struct Case {
        const char* label;
        void (*fill)(LinkAction&);
        // The table gives kinds as plain numbers, so renumbering the constants makes a case fail
        // instead of passing unnoticed.
        uint32_t kind;
        std::u16string text;
        int32_t value;
        uint16_t object_atom;
        uint16_t method_atom;
    };
    const Case cases[] = {
        {"open link", [](LinkAction& a) { a.set_open_link(w(u"b.htm")); }, 1, u"b.htm", 0, 0, 0},
        {"position", [](LinkAction& a) { a.set_goto_position(1520); }, 3, u"", 1520, 0, 0},
        {"script", [](LinkAction& a) { a.set_script(w(u"go()")); }, 4, u"go()", 0, 0, 0},
        {"command", [](LinkAction& a) { a.set_command(25, 71); }, 5, u"", 0, 25, 71},
        {"command with argument", [](LinkAction& a) { a.set_command_with_argument(24, 80, -3); }, 6,
            u"", -3, 24, 80},
        {"command with text", [](LinkAction& a) { a.set_command_with_text(7, 9, w(u"t")); }, 7,
            u"t", 0, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a new record, so fields its setter does not touch are expected at
        // zero or empty. For example, the position case expects no text and both atoms 0.
        LinkAction a;
        c.fill(a);
        EXPECT_EQ(a.kind(), c.kind);
        EXPECT_EQ(text_of(a.text()), c.text);
        EXPECT_EQ(a.value(), c.value);
        EXPECT_EQ(a.object_atom(), c.object_atom);
        EXPECT_EQ(a.method_atom(), c.method_atom);
    }
    EXPECT_EQ(LINK_ACTION_LINK_COMMAND, 2u);
    EXPECT_EQ(LINK_ACTION_LOOKUP, 8u);
}

TEST(LinkAction, JoinedTextsAndTheirSplit)
{
    LinkAction a;
    // The second argument goes in front of the mark: "word" and "dict" are stored as "dict`word".
    // The split below reverses this, handing back "word" as first and "dict" as second.
    ASSERT_TRUE(a.set_joined_texts(w(u"word"), w(u"dict"), w(u"T"), w(u"N"), 12, 0x41));
    EXPECT_EQ(a.kind(), LINK_ACTION_JOINED_TEXTS);
    EXPECT_EQ(text_of(a.text()), u"dict`word");
    EXPECT_EQ(a.value(), 12);
    EXPECT_EQ(a.flag_word(), 0x41);
    EXPECT_EQ(text_of(a.title()), u"T");
    EXPECT_EQ(text_of(a.name()), u"N");

    struct Case {
        std::u16string text, first, second;
    };
    // The cut is at the first mark only, so "a`b`c" gives second "a" and first "b`c". Without a
    // mark the whole text goes to first and second becomes empty.
    const Case cases[] = {
        {u"dict`word", u"word", u"dict"},
        {u"no mark", u"no mark", u""},
        {u"`lead", u"lead", u""},
        {u"a`b`c", u"b`c", u"a"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Both outputs start with old contents, so a split that left one unwritten, say second
        // when there is no mark, would show up as "old".
        SharedWString first(u"old"), second(u"old");
        split_joined_text(SharedWString(c.text.c_str(), uint32_t(c.text.size())), first, second);
        EXPECT_EQ(text_of(first), c.first) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(text_of(second), c.second);
    }
    // The outputs may be the text itself.
    SharedWString t(u"x`y");
    SharedWString second;
    // Here t is both input and first output. Both parts must be taken from the text before t is
    // overwritten, or the "x" for second would be lost.
    split_joined_text(t, t, second);
    EXPECT_EQ(text_of(t), u"y");
    EXPECT_EQ(text_of(second), u"x");
}

TEST(LinkAction, EntryListTakesItsRangeAndParallelFlags)
{
    const std::vector<LinkEntry> entries = {{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    const std::vector<uint8_t> flags = {5, 6, 7, 8};
    LinkAction a;
    // Start 1 and count 2 pick {2,20} and {3,30}; the flags are cut by the same range, giving 6
    // and 7. The record's value holds the count.
    ASSERT_TRUE(a.set_entry_list(entries, 1, 2, w(u"key"), w(u"Title"), flags, false));
    EXPECT_EQ(a.kind(), LINK_ACTION_ENTRY_LIST);
    EXPECT_EQ(a.value(), 2);
    ASSERT_NE(a.entries(), nullptr);
    EXPECT_EQ(a.entries()[0].first, 2u);
    EXPECT_EQ(a.entries()[1].second, 30u);
    ASSERT_NE(a.entry_flags(), nullptr);
    EXPECT_EQ(a.entry_flags()[0], 6);
    EXPECT_EQ(a.entry_flags()[1], 7);
    EXPECT_EQ(text_of(a.text()), u"key");
    EXPECT_EQ(text_of(a.title()), u"Title");

    LinkAction b;
    // One flag for four entries: the list is still accepted, only the flags are dropped. The last
    // argument, true, selects the highlighted kind.
    const std::vector<uint8_t> short_flags = {1};
    ASSERT_TRUE(b.set_entry_list(entries, 0, 4, w(u"k"), w(u""), short_flags, true));
    EXPECT_EQ(b.kind(), LINK_ACTION_ENTRY_LIST_HIGHLIGHTED);
    EXPECT_EQ(b.entry_flags(), nullptr) << "flags that do not run parallel are not taken";
    EXPECT_EQ(b.entries()[3].first, 4u);

    // A range outside the list is refused and leaves the record alone.
    LinkAction c;
    // Start 3 plus count 2 reaches 5, past the four entries.
    EXPECT_FALSE(c.set_entry_list(entries, 3, 2, w(u"k"), w(u""), flags, false));
    // In 32 bits this start plus 2 wraps round to 1, which a check on the bare sum would accept.
    EXPECT_FALSE(c.set_entry_list(entries, 0xFFFFFFFFu, 2, w(u"k"), w(u""), flags, false));
    EXPECT_EQ(c.kind(), LINK_ACTION_NONE);
    EXPECT_EQ(c.entries(), nullptr);
}

TEST(LinkAction, AssignCopiesTheFieldsButNotTheEntryArrays)
{
    const std::vector<LinkEntry> entries = {{1, 2}};
    LinkAction source;
    ASSERT_TRUE(source.set_entry_list(entries, 0, 1, w(u"k"), w(u"T"), {}, false));
    source.set_name(w(u"N"));
    LinkAction copy;
    EXPECT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.kind(), LINK_ACTION_ENTRY_LIST);
    EXPECT_EQ(copy.value(), 1);
    EXPECT_EQ(text_of(copy.text()), u"k");
    EXPECT_EQ(text_of(copy.title()), u"T");
    EXPECT_EQ(text_of(copy.name()), u"N");
    // The copied value still says 1 although the copy has no entries, so a count in value does not
    // prove that entries() can be read.
    EXPECT_EQ(copy.entries(), nullptr);

    LinkAction command;
    command.set_command(3, 4);
    // Assigning over a filled record replaces what was there: the text "k" does not survive.
    // is_empty() is then true even with a command in the record, so it does not mean that there is
    // no action.
    EXPECT_TRUE(copy.assign(command));
    EXPECT_EQ(copy.object_atom(), 3);
    EXPECT_EQ(copy.method_atom(), 4);
    EXPECT_TRUE(copy.is_empty());
}

// The length is tested first, so a text shorter than the prefix is refused before four characters
// are compared. "oeb:cart" passes and "b.htm" does not.
bool accepts_oeb(const SharedWString& text)
{
    return text.length() >= 4 && text.compare_chars(u"oeb:", 4, true) == 0;
}

// The anchor rules: FILEPOS other than -1 gives a position, HREF a link
// (with FILEPOS -1 only a link the test accepts), ONCLICK overrides both,
// and an anchor without any of them has no action.
TEST(LinkAction, FromAnchorFollowsTheAnchorRules)
{
    struct Case {
        const char* label;
        std::map<uint16_t, std::u16string> texts;
        std::map<uint16_t, uint32_t> values;
        AnchorLinkTest test;
        // When this is false the holder must end up null, and the kind, text and value after it
        // are not looked at.
        bool has_action;
        uint32_t kind;
        std::u16string text;
        int32_t value;
    };
    const uint32_t minus_one = VALUE_UNRESOLVED_POSITION;
    // An ONCLICK changes the kind and text but leaves a position already taken: with FILEPOS 9 the
    // script action still has value 9. A position of -1 is not stored, so the rescued case expects
    // 0.
    const Case cases[] = {
        {"position", {}, {{ATTR_FILEPOS, 1520}}, accepts_oeb, true, 3, u"", 1520},
        {"position over href", {{ATTR_HREF, u"b.htm"}}, {{ATTR_FILEPOS, 7}}, accepts_oeb, true, 3,
            u"", 7},
        {"href without position", {{ATTR_HREF, u"b.htm"}}, {}, accepts_oeb, true, 1, u"b.htm", 0},
        {"relative href with position -1", {{ATTR_HREF, u"b.htm"}}, {{ATTR_FILEPOS, minus_one}},
            accepts_oeb, false, 0, u"", 0},
        {"accepted href with position -1", {{ATTR_HREF, u"oeb:cart"}}, {{ATTR_FILEPOS, minus_one}},
            accepts_oeb, true, 1, u"oeb:cart", 0},
        {"no test with position -1", {{ATTR_HREF, u"oeb:cart"}}, {{ATTR_FILEPOS, minus_one}},
            nullptr, false, 0, u"", 0},
        {"href and onclick", {{ATTR_HREF, u"b.htm"}, {ATTR_ONCLICK, u"go()"}}, {}, accepts_oeb,
            true, 4, u"go()", 0},
        {"position and onclick", {{ATTR_ONCLICK, u"go()"}}, {{ATTR_FILEPOS, 9}}, accepts_oeb, true,
            4, u"go()", 9},
        {"onclick rescues a refused href", {{ATTR_HREF, u"b.htm"}, {ATTR_ONCLICK, u"f()"}},
            {{ATTR_FILEPOS, minus_one}}, accepts_oeb, true, 4, u"f()", 0},
        {"name only", {{ATTR_NAME, u"top"}}, {}, accepts_oeb, false, 0, u"", 0},
        {"nothing", {}, {}, accepts_oeb, false, 0, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeElement element;
        element.texts = c.texts;
        // Every element gets a name, so each action found can be checked for carrying it, and the
        // cases without an action show that a name alone makes none. A case with its own name
        // keeps that one.
        element.texts[ATTR_NAME] = u"anchor";
        if (c.texts.count(ATTR_NAME))
            element.texts[ATTR_NAME] = c.texts.at(ATTR_NAME);
        element.values = c.values;
        LinkActionRef holder = make_counted<LinkAction>();
        LinkAction* previous = holder.get();
        // This second hold keeps the old record alive through the call, so its count can be read
        // afterwards, falling from 2 to 1. It also keeps the new record from landing at the same
        // address, which the pointer comparison below relies on.
        LinkActionRef other_hold(previous);
        // The call returns true also for an anchor without an action; whether there is one shows
        // only in the holder.
        ASSERT_TRUE(LinkAction::from_anchor(element, holder, c.test));
        EXPECT_EQ(previous->references(), 1) << "the holder's old record is released";
        // This has to be an ASSERT: the checks below read through the holder and must not run when
        // it is unexpectedly null.
        ASSERT_EQ(bool(holder), c.has_action);
        if (!c.has_action)
            continue;
        // The action arrives in a new record rather than in the old one refilled, so others who
        // hold the old record do not see it change.
        EXPECT_NE(holder.get(), previous);
        EXPECT_EQ(holder->kind(), c.kind);
        EXPECT_EQ(text_of(holder->text()), c.text);
        EXPECT_EQ(holder->value(), c.value);
        EXPECT_EQ(text_of(holder->name()), u"anchor");
    }
}

TEST(LinkAction, AnnotationMarkCommands)
{
    LinkActionRef holder = make_counted<LinkAction>();
    ASSERT_TRUE(make_bookmark_tip_action(5, holder));
    EXPECT_EQ(holder->kind(), LINK_ACTION_COMMAND_WITH_ARGUMENT);
    EXPECT_EQ(holder->object_atom(), ATOM_WINDOW);
    EXPECT_EQ(holder->method_atom(), ATOM_DISPLAY_BOOKMARK_TIP);
    EXPECT_EQ(holder->value(), 5);
    EXPECT_EQ(text_of(script_atom_name(ATOM_WINDOW)), u"window");
    EXPECT_EQ(text_of(script_atom_name(ATOM_BOOKMARKS)), u"bookmarks");
    EXPECT_EQ(text_of(script_atom_name(ATOM_DISPLAY_BOOKMARK_TIP)), u"display_bookmark_tip");
    // The holder still has the bookmark action from above, so this also checks that a later action
    // takes its place. The argument -2 comes back with its sign.
    ASSERT_TRUE(make_highlight_action(-2, holder));
    EXPECT_EQ(holder->object_atom(), ATOM_BOOKMARKS);
    EXPECT_EQ(holder->method_atom(), HIGHLIGHT_METHOD_ATOM);
    EXPECT_EQ(holder->value(), -2);
}

} // namespace
} // namespace quil
