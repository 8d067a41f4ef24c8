// The pages the reader generates itself: the cart page (the items of the
// open book's cart, with links that remove them, empty the cart and submit
// a prescription) and the interactions page (the list of interactions
// between the prescribed drugs, each linked to its description).
//
// GeneratedPages is what the document factory asks for them: it writes
// them from the open book's list store with a page writer and hands the
// database over. User-interface thread only.
#pragma once

#include "browser/cart_pages.h"
#include "readerctl/page_writer.h"

#include <cstdint>
#include <memory>

namespace quil {

class Cart;
struct InteractionList;
class ReaderListStore;

// The generated pages' files in the folder of generated pages.
inline constexpr char16_t CART_PAGE_FILE[] = u"QuillstoneAutogenCart.qsg";
inline constexpr char16_t INTERACTIONS_PAGE_FILE[] = u"QuillstoneAutogenInteract.qsg";

// Icons of the icon library the pages show.
constexpr int32_t ICON_DELETE = 418;
constexpr int32_t ICON_INTERACTION = 419;

// Both answer true when writing FAILED; the database stays in the writer.
bool write_cart_page(
    PageWriter& writer, const String& path, const Cart& cart, const SharedWString& title);
bool write_interactions_page(PageWriter& writer, const String& path,
    const InteractionList& interactions, const SharedWString& title);

class GeneratedPages : public CartPages {
public:
    explicit GeneratedPages(ReaderListStore& store, PageStrings strings = nullptr);

    std::unique_ptr<RecordDatabase> cart_page(
        const String& pages_folder, const SharedWString& name, const SharedWString& title) override;
    bool has_cart(const SharedWString& name) override;
    std::unique_ptr<RecordDatabase> interactions_page(const String& pages_folder,
        const SharedWString& title, RecordDatabase& reference, const int32_t tables[3]) override;

private:
    ReaderListStore& m_store;
    PageStrings m_strings;
};

} // namespace quil
