// CartPages: how the document factory has the pages the reader writes
// itself made, the page of the session's cart and the page of the
// interactions between its items. The reader controller's side implements
// it (it owns the cart and the page writer); the factory parses the cart
// link, finds the reference book and opens the database it is given as a
// book document.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <memory>

namespace quil {

class RecordDatabase;
class String;

class CartPages {
public:
    // The cart page of the session's cart (made under name when there is
    // none yet), with the title, as a book database in memory named after
    // its file in pages_folder; null when it cannot be written.
    virtual std::unique_ptr<RecordDatabase> cart_page(
        const String& pages_folder, const SharedWString& name, const SharedWString& title)
        = 0;
    // Whether the session has a cart, made under name when there is none
    // yet; false only when none can be made.
    virtual bool has_cart(const SharedWString& name) = 0;
    // The interactions page of the cart's items as three index tables of the
    // reference book (their header records) give them, with the title; null
    // when a table cannot be opened, the check fails or the page cannot be
    // written.
    virtual std::unique_ptr<RecordDatabase> interactions_page(const String& pages_folder,
        const SharedWString& title, RecordDatabase& reference, const int32_t tables[3])
        = 0;

protected:
    virtual ~CartPages() = default;
};

} // namespace quil
