// The cart page through the document manager: a cart link opens the page
// written of the session's cart as a book document whose text is the
// page's, and a page script's hostile item text stays page text.
#include "bookfile/book_file_reader.h"
#include "bookfile/oeb_link.h"
#include "browser/book_documents.h"
#include "browser/document_manager.h"
#include "browser/reader_session.h"
#include "core/files/path_text.h"
#include "layout/html_content_document.h"
#include "readerctl/cart.h"
#include "readerctl/generated_pages.h"
#include "readerctl/tests/page_test_util.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quil {
namespace {

using test::w;

// Opens cart links through a DocumentManager, alone and inside a ReaderSession, and checks that
// the page comes from the cart of the given ReaderListStore. The store feeds GeneratedPages, which
// is handed to the manager or session before any link is opened. The resulting document is then
// read back token by token, so the checks see what a reader would see and not the page's source.
OebLink cart_link(const char* text)
{
    OebLink link;
    EXPECT_TRUE(link.parse_encoded(path_from_utf8(text)));
    return link;
}

// The text tokens of the document's content, a space for each space token.
std::u16string document_words(PageDocument& document)
{
    HtmlContentDocument content;
    content.attach(document.source(), 0);
    EXPECT_TRUE(content.seek(0, false));
    std::u16string words;
    // The bound ends the loop even if the document never answers CONTENT_END. Tokens of other
    // kinds are dropped, so markup that was parsed as a tag would be missing from the words.
    for (int i = 0; i < 2000; ++i) {
        const int32_t kind = content.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_SPACE)
            words += u' ';
        else if (kind == CONTENT_TEXT)
            words.append(content.token_text().chars(), content.token_text().length());
    }
    return words;
}

TEST(CartDocuments, ACartLinkOpensThePageOfTheSessionsCart)
{
    ReaderListStore store;
    GeneratedPages pages(store);
    DocumentManager manager;
    manager.attach_session(nullptr, String(u"/generated/"), nullptr, &pages, nullptr);
    // The item holds a closing tag and a script that would empty the cart. Finding it unchanged
    // among the text tokens below proves that it was escaped when the page was written.
    store.get_cart(w(u"basket"))->add(w(u"</a><script>cart.reset('basket')</script>"), w(u""));

    OebLink link = cart_link("oeb:cart?name=basket&title=My%20cart");
    Ref<PageDocument> page = manager.open(link);
    ASSERT_NE(page, nullptr);
    auto* book = dynamic_cast<BookPageDocument*>(page.get());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->book().book_type(), int32_t(PageWriter::TYPE_CART_PAGE));
    EXPECT_EQ(std::u16string(book->book().full_name().chars(), book->book().full_name().length()),
        u"My cart");
    const std::u16string words = document_words(*page);
    // The number and the word are joined by a no-break space, so a search with a plain space would
    // fail.
    EXPECT_NE(words.find(u"1\u00A0item(s)"), std::u16string::npos);
    EXPECT_NE(words.find(u"</a><script>cart.reset('basket')</script>"), std::u16string::npos);
}

// The inner block ends the session before the scratch folder is removed. The environment overrides
// are declared first and so are undone last, after the session is destroyed.
TEST(CartDocuments, EveryWindowOfASessionHandsItsPagesLogHostsToTheListStore)
{
    const std::filesystem::path root = test::scratch_path("cart-session");
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "tmp");
    {
        test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string().c_str());
        test::ScopedEnv temporary("TMPDIR", (root / "tmp").string().c_str());
        ReaderListStore store;
        GeneratedPages pages(store);
        ReaderSession session;
        // Pages and store are set before the session opens, and both the main frame and the later
        // popup must then hold this same store.
        session.set_cart_pages(&pages);
        session.set_cart_store(&store);
        ASSERT_EQ(session.open(0, true), 0);
        ASSERT_EQ(session.create_documents(0), 0);
        ASSERT_NE(session.main_entry()->frame(), nullptr);
        EXPECT_EQ(session.main_entry()->frame()->cart_store(), &store);
        ViewerEntry* popup = session.create_popup_entry(w(u"Notes"), {0, 0, 80, 60}, 0, 0);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->frame()->cart_store(), &store);
        // The session's manager opens cart pages of the store's cart.
        OebLink link = cart_link("oeb:cart?name=basket&title=t");
        EXPECT_NE(session.document_manager()->open(link), nullptr);
        // The test adds no item, so a cart in the store shows that the opened page asked this
        // store for it.
        EXPECT_NE(store.cart(), nullptr);
        session.close();
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace quil
