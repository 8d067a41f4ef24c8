// The menus and accelerator tables, sorted by resource number.
#include "resources/menu_templates.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace quil {

namespace {

using K = MenuEntryKind;
// Keeps the menus and accelerator tables as constant arrays and turns them into menu models and
// accelerator tables on request. A menu is a flat list whose depth numbers stand for its tree, and
// MENUS and ACCELERATORS tie these lists to resource numbers. The lookups by number go through
// find_by_id, a binary search, so both registries must stay in ascending order. load_menu walks
// the list it finds once, keeping a stack of open popups to decide where an entry goes. The tables
// are never written, so what a caller changes in a loaded menu leaves the template as it was.
constexpr MenuTemplateItem SEPARATOR(uint8_t depth)
{
    // A separator carries only its depth. Command 0 and the empty text fill the other fields, and
    // load_menu reads neither for this kind.
    return {depth, K::separator, 0, u""};
}

// The main window's menu bar.
const MenuTemplateItem MAIN_MENU[] = {
    {0, K::popup, 0, u"&File"},
    {1, K::item, 40001, u"&Open..."},
    {1, K::item, 40137, u"Open e&News File..."},
    {1, K::item, 40172, u"Open &URL..."},
    {1, K::popup, 0, u"Add to &Library"},
    {2, K::item, 40002, u"Add &folder..."},
    {2, K::item, 40003, u"Add &File..."},
    SEPARATOR(1),
    {1, K::item, 40004, u"New &Reading List"},
    SEPARATOR(1),
    {1, K::item, 40021, u"P&roperties"},
    {1, K::popup, 0, u"&Send to handheld"},
    {2, K::item, 40104, u"Send to handheld"},
    SEPARATOR(1),
    {1, K::item, 40054, u"&Convert file..."},
    {1, K::item, 40136, u"&Update now"},
    SEPARATOR(1),
    {1, K::item, 40006, u"E&xit"},
    {0, K::popup, 0, u"&Edit"},
    {1, K::item, 40007, u"&Undo"},
    {1, K::item, 40008, u"Cu&t"},
    {1, K::item, 40009, u"&Copy"},
    {1, K::item, 40010, u"&Paste"},
    {0, K::popup, 0, u"&View"},
    {1, K::item, 40037, u"&Toolbar"},
    {1, K::item, 40038, u"&Left pane"},
    {1, K::popup, 0, u"&Preview pane"},
    {2, K::item, 40153, u"&Bottom"},
    {2, K::item, 40154, u"&Right"},
    SEPARATOR(1),
    {1, K::popup, 0, u"&Sources"},
    {2, K::item, 40074, u"&Now Reading"},
    {2, K::item, 40075, u"My &library"},
    {2, K::item, 40079, u"e&Newsstand"},
    {2, K::item, 40078, u"My &Device List"},
    {2, K::item, 40077, u"Online &Account"},
    {2, K::item, 40158, u"e&Bookstore"},
    {1, K::popup, 0, u"e&Bookstore"},
    {2, K::item, 40110, u"eBookstore"},
    SEPARATOR(1),
    {1, K::popup, 0, u"Text si&ze"},
    {2, K::item, 40080, u"&Increase"},
    {2, K::item, 40081, u"&Decrease"},
    SEPARATOR(2),
    {2, K::item, 40131, u"&Normal"},
    {1, K::popup, 0, u"L&ayout"},
    {2, K::item, 40082, u"&Paper book aspect ratio"},
    {2, K::item, 40083, u"&Full width"},
    {2, K::item, 40084, u"&2 Page display"},
    {2, K::item, 40085, u"&Newspaper Mode"},
    {1, K::item, 40095, u"A&nnotations pane"},
    SEPARATOR(1),
    {1, K::item, 40111, u"&Refresh"},
    SEPARATOR(1),
    {1, K::item, 40039, u"A&utoscroll"},
    {1, K::item, 40044, u"&Fullscreen"},
    {1, K::popup, 0, u"&Orientation"},
    {2, K::item, 40040, u"&Normal"},
    {2, K::item, 40041, u"90\u00B0 &Left"},
    {2, K::item, 40042, u"90\u00B0 &Right"},
    {2, K::item, 40043, u"&180\u00B0"},
    {0, K::popup, 0, u"&Go to"},
    {1, K::item, 40047, u"&First page"},
    {1, K::item, 40048, u"&Previous page"},
    {1, K::item, 40049, u"&Next page"},
    {1, K::item, 40050, u"&Last page"},
    {1, K::item, 40051, u"Page n&umber..."},
    SEPARATOR(1),
    {1, K::item, 40045, u"&Back"},
    {1, K::item, 40046, u"F&orward"},
    {1, K::item, 40106, u"&Table of contents"},
    {0, K::popup, 0, u"&Tools"},
    {1, K::item, 40105, u"Add &Bookmark"},
    {1, K::item, 40152, u"Add &annotation"},
    {1, K::popup, 0, u"&Install a new handheld reading device"},
    {2, K::item, 40169, u"Install new device"},
    {1, K::item, 40147, u"Get book &information"},
    SEPARATOR(1),
    {1, K::item, 40036, u"&Logon"},
    {1, K::item, 40112, u"Log&out"},
    SEPARATOR(1),
    {1, K::item, 40019, u"&Options..."},
    {0, K::popup, 0, u"&Help"},
    {1, K::item, 40011, u"Quil Reader &Help"},
    {1, K::item, 40012, u"&Customer Online Support"},
    {1, K::item, 40013, u"&Keyboard shortcuts"},
    {1, K::item, 40014, u"Hot &Tips"},
    SEPARATOR(1),
    {1, K::item, 40016, u"Provide &Feedback"},
    SEPARATOR(1),
    {1, K::item, 40017, u"Check for Quil Reader &update"},
    SEPARATOR(1),
    {1, K::item, 40018, u"&About..."},
};

// The library's search scopes.
const MenuTemplateItem SCOPE_ITEMS[] = {
    {0, K::popup, 0, u"Search"},
    {1, K::item, 40062, u"&All"},
    {1, K::item, 40063, u"&Title"},
    {1, K::item, 40064, u"A&uthor"},
    {1, K::item, 40065, u"&Publisher"},
    {1, K::item, 40116, u"A&bstract"},
    SEPARATOR(1),
    {1, K::item, 40066, u"&Clear"},
};

// The Now Reading view's ways of finding text in the book.
const MenuTemplateItem FIND_ITEMS[] = {
    {0, K::popup, 0, u"Find"},
    {1, K::item, 40117, u"Find &first"},
    {1, K::item, 40118, u"Find &next"},
    {1, K::item, 40119, u"Find &previous"},
    {1, K::item, 40120, u"Find &last"},
    SEPARATOR(1),
    {1, K::item, 40121, u"&Whole word"},
    {1, K::item, 40122, u"&Match case"},
};

// The Now Reading view's page layouts.
const MenuTemplateItem LAYOUT_ITEMS[] = {
    {0, K::popup, 0, u"Layout"},
    {1, K::item, 40082, u"&Paper book aspect ratio"},
    {1, K::item, 40084, u"&2 Page display"},
    {1, K::item, 40083, u"&Full width"},
    {1, K::item, 40085, u"&Newspaper Mode"},
    SEPARATOR(1),
    {1, K::item, 40095, u"Show &Annotation Pane"},
    SEPARATOR(1),
    {1, K::item, 40039, u"A&utoscroll"},
};

// The annotations pane's filter by annotation kind.
const MenuTemplateItem ANNOTATION_FILTER_ITEMS[] = {
    {0, K::popup, 0, u"Filter"},
    {1, K::item, 40093, u"(All Annotations)"},
    {1, K::item, 40088, u"Bookmarks"},
    {1, K::item, 40090, u"Modify"},
    {1, K::item, 40092, u"Custom Links"},
    {1, K::item, 40091, u"Drawings"},
    {1, K::item, 40089, u"Notes"},
    {1, K::item, 40094, u"Highlights"},
};

// The eBookstore's row menu.
const MenuTemplateItem STORE_ITEM_ITEMS[] = {
    {0, K::popup, 0, u"Item"},
    {1, K::item, 40160, u"Goto Details Page"},
    {1, K::item, 40165, u"Download Sample"},
    {1, K::item, 40164, u"Purchase Now"},
};

// The annotations pane's context menu.
const MenuTemplateItem ANNOTATION_ITEMS[] = {
    {0, K::popup, 0, u"Annotation"},
    {1, K::item, 40167, u"&Open"},
    {1, K::item, 40168, u"&Delete"},
};

// The library's row menus: a book and an eNews subscription (an audio
// book's is the book's with "Start Playing" first). The popups at
// positions 1, 3 and 4 are filled when the menu opens.
const MenuTemplateItem EBOOK_ITEMS[] = {
    {0, K::popup, 0, u"eBook Popup"},
    {1, K::item, 40146, u"Start Reading"},
    {1, K::popup, 0, u"Send to Device"},
    {2, K::item, 40103, u"DUMMY"},
    SEPARATOR(1),
    {1, K::popup, 0, u"My Rating"},
    {2, K::item, 40023, u"0"},
    {2, K::item, 40024, u"1"},
    {2, K::item, 40025, u"2"},
    {2, K::item, 40026, u"3"},
    {2, K::item, 40027, u"4"},
    {2, K::item, 40028, u"5"},
    {1, K::popup, 0, u"Add to Reading Lists"},
    {2, K::item, 40004, u"(New List)"},
    SEPARATOR(2),
    SEPARATOR(1),
    {1, K::item, 40086, u"Open containing folder"},
    {1, K::item, 40034, u"&Delete"},
    SEPARATOR(1),
    {1, K::item, 40114, u"Get Book Information"},
    {1, K::item, 40021, u"Properties"},
};

// The feeds view's menus: its layout menu is the second popup (the first
// holds nothing the program uses).
const MenuTemplateItem FEEDS_ITEMS[] = {
    {0, K::popup, 0, u"Feeds"},
    {0, K::popup, 0, u"Feeds Layout"},
    {1, K::item, 40123, u"Horizontal Reading pane"},
    {1, K::item, 40124, u"Vertical Reading Pane"},
    SEPARATOR(1),
    {1, K::item, 40125, u"Browser Mode"},
    {1, K::item, 40126, u"Newspaper Mode"},
};

// The rating and reading-list popups sit at positions 3 and 4, as in the book's menu, but position
// 1 is the plain item "Update Now" instead of a popup. Code that fills popups by position has to
// keep the two menus apart there. The commands 40023 to 40028 run in step with the ratings 0 to 5,
// so the command less 40023 is the rating: 40026 gives 3.
const MenuTemplateItem ENEWS_ITEMS[] = {
    {0, K::popup, 0, u"ENEWS POPUP"},
    {1, K::item, 40146, u"Start Reading"},
    {1, K::item, 40133, u"Update Now"},
    SEPARATOR(1),
    {1, K::popup, 0, u"My Rating"},
    {2, K::item, 40023, u"0"},
    {2, K::item, 40024, u"1"},
    {2, K::item, 40025, u"2"},
    {2, K::item, 40026, u"3"},
    {2, K::item, 40027, u"4"},
    {2, K::item, 40028, u"5"},
    {1, K::popup, 0, u"Add to Reading List"},
    {2, K::item, 40004, u"(New List)"},
    SEPARATOR(2),
    SEPARATOR(1),
    {1, K::item, 40135, u"Repair"},
    {1, K::item, 40132, u"Unsubscribe"},
    SEPARATOR(1),
    {1, K::item, 40021, u"Properties"},
};

// find_by_id searches this by halves, so a new menu goes in at the place its number demands, not
// at the end; out of order, some lookups would return null for menus that are present. Take the
// count from the same array as the items pointer, since load_menu trusts it as the bound of its
// loop. The cast to 16 bits would cut off a count above 65535.
constexpr std::array MENUS {
    MenuTemplate {MENU_MAIN, MAIN_MENU, uint16_t(std::size(MAIN_MENU))},
    MenuTemplate {MENU_SEARCH_SCOPE, SCOPE_ITEMS, uint16_t(std::size(SCOPE_ITEMS))},
    MenuTemplate {MENU_EBOOK_ITEM, EBOOK_ITEMS, uint16_t(std::size(EBOOK_ITEMS))},
    MenuTemplate {MENU_ANNOTATION_FILTER, ANNOTATION_FILTER_ITEMS,
        uint16_t(std::size(ANNOTATION_FILTER_ITEMS))},
    MenuTemplate {MENU_FEEDS, FEEDS_ITEMS, uint16_t(std::size(FEEDS_ITEMS))},
    MenuTemplate {MENU_FIND, FIND_ITEMS, uint16_t(std::size(FIND_ITEMS))},
    MenuTemplate {MENU_PAGE_LAYOUT, LAYOUT_ITEMS, uint16_t(std::size(LAYOUT_ITEMS))},
    MenuTemplate {MENU_ENEWS_ITEM, ENEWS_ITEMS, uint16_t(std::size(ENEWS_ITEMS))},
    MenuTemplate {MENU_STORE_ITEM, STORE_ITEM_ITEMS, uint16_t(std::size(STORE_ITEM_ITEMS))},
    MenuTemplate {MENU_ANNOTATION, ANNOTATION_ITEMS, uint16_t(std::size(ANNOTATION_ITEMS))},
};

// The main window's accelerators. The one key is Ctrl+A: the table was
// written with the key 1, the character Ctrl+A types, but read as a
// virtual key 1 is the left mouse button, which no key press can match.
const platform::Accelerator MAIN_ACCELERATORS[] = {
    {platform::FVIRTKEY | platform::FNOINVERT | platform::FCONTROL, 'A', 40053},
};

// The same ascending order is needed here as soon as a second table joins; with one entry it holds
// by itself.
constexpr std::array ACCELERATORS {
    AcceleratorTemplate {
        ACCELERATORS_MAIN, MAIN_ACCELERATORS, uint16_t(std::size(MAIN_ACCELERATORS))},
};

// Works for both registries because it needs nothing of T but an id field that orders the array.
// The result points into the array itself, which lasts as long as the program, so callers must not
// free it.
template <typename T, size_t N> const T* find_by_id(const std::array<T, N>& table, uint32_t id)
{
    // Finds the first entry whose id is not below the one asked for. That is the match if there is
    // one, otherwise the next higher entry or the end.
    auto it = std::lower_bound(
        table.begin(), table.end(), id, [](const T& t, uint32_t key) { return t.id < key; });
    // The end test has to come first, as the end iterator must not be dereferenced. In MENUS, 119
    // stops at the entry for 120 and fails the comparison, while 400 lies past the last number,
    // 343, and stops at the end; both give null.
    return it != table.end() && it->id == id ? &*it : nullptr;
}

} // namespace

const MenuTemplate* menu_template(uint32_t id)
{
    return find_by_id(MENUS, id);
}

const AcceleratorTemplate* accelerator_template(uint32_t id)
{
    return find_by_id(ACCELERATORS, id);
}

// Builds a new model at each call, owned by the caller. In the tables here every entry of depth 0
// is a popup, so the root holds only popups. The entries of a row or filter menu are therefore one
// level down, in the root's first popup, and those of the feeds layout in its second.
std::unique_ptr<platform::Menu> load_menu(uint32_t id)
{
    const MenuTemplate* t = menu_template(id);
    if (!t)
        return nullptr;
    // The root stands for no entry of the table; it takes those of depth 0. It is the only menu
    // owned here, as the stack below holds plain pointers.
    auto root = std::make_unique<platform::Menu>();
    // The menu that takes the items of each depth.
    std::vector<platform::Menu*> open {root.get()};
    // One pass in table order is enough, because a popup comes before the entries it contains.
    for (uint16_t i = 0; i < t->count; ++i) {
        const MenuTemplateItem& e = t->items[i];
        // The stack size is one more than the deepest level now open. After an item of depth 0 the
        // size is 1, so an entry of depth 2 has no menu to go into and is dropped. This test also
        // ensures that the resize below only shrinks the stack and never adds null pointers.
        if (e.depth >= open.size())
            continue; // a table without its popup: never in the program's own tables
        // Closes the popups deeper than this entry, so that the last pointer is its parent. In the
        // File menu, the items of "Add to &Library" have depth 2 and leave three menus open; the
        // separator of depth 1 after them cuts the stack to two and lands in File again.
        open.resize(e.depth + 1u);
        // Refers to the menu itself and not to the slot of the vector, so it stays valid when the
        // push_back below moves the vector's storage.
        platform::Menu& into = *open.back();
        switch (e.kind) {
        case MenuEntryKind::item:
            into.append(e.command, e.text);
            break;
        case MenuEntryKind::separator:
            into.append_separator();
            break;
        case MenuEntryKind::popup:
            // The new popup becomes the parent for entries one level deeper. If none follow, as
            // with "Feeds", it stays in the model empty and still holds its position, which keeps
            // "Feeds Layout" second. Its pointer is dropped by the resize before the parent takes
            // another entry.
            open.push_back(&into.append_popup(e.text));
            break;
        }
    }
    return root;
}

platform::AcceleratorTable load_accelerators(uint32_t id)
{
    const AcceleratorTemplate* t = accelerator_template(id);
    if (!t)
        return {};
    // The two pointers mark a range whose end is one past the last entry; for the main table that
    // is a single accelerator.
    return platform::AcceleratorTable(t->entries, t->entries + t->count);
}

} // namespace quil
