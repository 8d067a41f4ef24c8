// Fuzz target: a cart of arbitrary texts (its name, the page title and the
// items, as page scripts and links may give them) written as the cart page
// and read back through the book reader and the markup reader. Whatever the
// texts hold, the page keeps its own links (one per item, the submit and
// reset links, and the two of the navigation) and shows every item as text.
//
// Input: texts separated by zero bytes, the first the cart's name, the
// second the title, the rest the items; a byte from 0xF0 up takes the next
// byte with it as one UTF-16 unit.
#include "bookfile/book_file_reader.h"
#include "core/text/code_page.h"
#include "layout/html_content_document.h"
#include "layout/layout_style.h"
#include "readerctl/cart.h"
#include "readerctl/generated_pages.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quil;

std::vector<std::u16string> split_texts(const uint8_t* data, size_t size)
{
    std::vector<std::u16string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            texts.emplace_back();
        } else if (data[i] >= 0xF0 && i + 1 < size) {
            texts.back() += char16_t((data[i] & 0x0F) << 8 | data[i + 1]);
            ++i;
        } else {
            texts.back() += char16_t(data[i]);
        }
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::u16string> texts = split_texts(data, size);
    while (texts.size() < 2)
        texts.emplace_back();
    ReaderListStore store;
    Cart* cart = store.get_cart(shared_of(texts[0]));
    for (size_t i = 2; i < texts.size(); ++i)
        cart->add(shared_of(texts[i]), SharedWString());
    GeneratedPages pages(store);
    std::unique_ptr<RecordDatabase> page
        = pages.cart_page(String(u"/generated/"), shared_of(texts[0]), shared_of(texts[1]));
    if (!page)
        std::abort(); // any texts make a page

    BookFileReader reader;
    if (reader.open(*page, nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) != BOOK_OK)
        std::abort();
    HtmlContentDocument content;
    content.attach(&reader, 0);
    content.seek(0, false);
    uint32_t links = 0;
    std::u16string words;
    for (size_t calls = 0;; ++calls) {
        if (calls > 8 * size + 4096)
            std::abort();
        const int32_t kind = content.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_TAG) {
            bool end = false, empty = false;
            if (content.tag_info(end, empty) == ELEMENT_A && !end)
                ++links;
        } else if (kind == CONTENT_TEXT) {
            words.append(content.token_text().chars(), content.token_text().length());
        }
    }
    const uint32_t items = cart->count();
    if (links != (items ? items + 2 : 0) + 2)
        std::abort(); // a text made links of its own, or took the page's
    for (uint32_t i = 0; i < items; ++i) {
        const std::u16string item(cart->text(i).chars(), cart->text(i).length());
        bool plain = true;
        for (char16_t c : item)
            plain &= c > 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) && (c < 0xD800 || c > 0xDFFF);
        if (plain && words.find(item) == std::u16string::npos)
            std::abort(); // an item not shown as it is
    }
    return 0;
}
