// The menus and accelerator tables: the main menu's tree as the window
// builds it (placeholder popups where the shell refills them), and the main
// accelerator a key press can reach.
#include "resources/menu_templates.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
// A namespace of this file: the test programs compile a few files together.
namespace menu_templates_test {

using namespace platform;

// The drop-down at a path of positions.
const Menu* popup_at(const Menu& menu, std::initializer_list<uint32_t> path)
{
    const Menu* m = &menu;
    for (uint32_t p : path) {
        if (p >= m->items.size() || !m->items[p].submenu)
            return nullptr;
        m = m->items[p].submenu.get();
    }
    return m;
}

TEST(MenuTemplates, TheMainMenuHasItsDropDownsAndPlaceholders)
{
    std::unique_ptr<Menu> bar = load_menu(MENU_MAIN);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->items.size(), 6u);
    struct Case {
        std::initializer_list<uint32_t> path;
        size_t items;
        uint32_t first_command; // 0: a drop-down or separator first
    };
    const Case cases[] = {
        {{0}, 14, 40001}, // File
        {{0, 3}, 2, 40002}, // Add to Library
        {{0, 8}, 1, 40104}, // Send to handheld: the placeholder
        {{1}, 4, 40007}, // Edit
        {{2}, 16, 40037}, // View
        {{2, 4}, 6, 40074}, // Sources
        {{2, 5}, 1, 40110}, // eBookstore: the placeholder
        {{2, 7}, 4, 40080}, // Text size
        {{2, 15}, 4, 40040}, // Orientation
        {{3}, 9, 40047}, // Go to
        {{4}, 9, 40105}, // Tools
        {{4, 2}, 1, 40169}, // device installations: the placeholder
        {{5}, 10, 40011}, // Help
    };
    for (const Case& c : cases) {
        const Menu* m = popup_at(*bar, c.path);
        ASSERT_NE(m, nullptr) << c.first_command;
        EXPECT_EQ(m->items.size(), c.items) << c.first_command;
        EXPECT_EQ(m->items[0].command, c.first_command);
    }
    EXPECT_EQ(popup_at(*bar, {0})->items[13].command, 40006u); // Exit last
    EXPECT_TRUE(popup_at(*bar, {0})->items[4].type & MFT_SEPARATOR);
    EXPECT_EQ(popup_at(*bar, {2, 15})->items[1].text, u"90\u00B0 &Left");
    EXPECT_EQ(bar->find_command(40067), nullptr); // a text without an item
    EXPECT_EQ(load_menu(1), nullptr);
}

TEST(MenuTemplates, TheMainAcceleratorIsAKeyThatCanBePressed)
{
    AcceleratorTable table = load_accelerators(ACCELERATORS_MAIN);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].command, 40053u);
    EXPECT_EQ(table[0].flags, FVIRTKEY | FNOINVERT | FCONTROL);
    // Ctrl+A, not the left mouse button's code 1.
    EXPECT_EQ(table[0].key, 'A');
    EXPECT_EQ(find_accelerator(table, 'A', FCONTROL), &table[0]);
    EXPECT_EQ(find_accelerator(table, 1, FCONTROL), nullptr);
    EXPECT_TRUE(load_accelerators(1).empty());
}

} // namespace menu_templates_test
} // namespace quil
