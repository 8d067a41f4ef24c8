// The cart and interactions pages, written template by template, and the
// factory's side of them.
#include "readerctl/generated_pages.h"

#include "browser/file_locations.h"
#include "readerctl/cart.h"
#include "readerctl/interaction_checker.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace quil {

namespace {

using Arg = TemplateArgument;

// Builds the cart and interactions pages by feeding string-table templates to a PageWriter in page
// order. GeneratedPages fetches the cart from the list store, joins the file path and calls a
// write function, which opens the writer, adds the fragments and closes the page through
// finish_page. For interactions, the checker first turns the cart into records and text pools. The
// write functions return true on failure, whereas the page methods report it as null and otherwise
// hand the finished database to the caller.
Arg string_argument(PageWriter& writer, PageStrings strings, uint32_t id)
{
    const char16_t* text = strings ? strings(id) : nullptr;
    if (!text) {
        // An unknown text fails the page as an unknown template does.
        writer.append_string(id);
        return Arg::of_number(-1);
    }
    return Arg::of_text(text, uint32_t(std::char_traits<char16_t>::length(text)));
}

Arg pool_argument(const std::u16string& pool, uint32_t offset, uint32_t length)
{
    // The sum is made in 64 bits so it cannot wrap: offset 0xFFFFFFFF with length 2 gives
    // 0x100000001, not 1, and is rejected. A range ending exactly at the pool's end passes; one
    // beyond it becomes empty text.
    if (uint64_t(offset) + length > pool.size())
        return Arg::of_text(u"", 0);
    return Arg::of_text(pool.data() + offset, length);
}

// Both pages end here, since the closing fragments have to be in place before finish. The outcome
// goes out through failed, true meaning the page could not be completed.
void finish_page(PageWriter& writer, uint32_t type, const SharedWString& title, bool& failed)
{
    writer.append_string(STR_DIV_ALIGN_CENTER_A_ONCLICK_5377);
    writer.append_string(STR_BODY_HTML);
    failed = writer.finish(
        type, PageWriter::TEXT_UTF16, -1, title.chars() ? title.chars() : u"", title.length());
}

} // namespace

bool write_cart_page(
    PageWriter& writer, const String& path, const Cart& cart, const SharedWString& title)
{
    // The title's length is given here but its text only in finish_page, so both have to use the
    // same title.
    if (writer.open(path, title.length()))
        return true;
    PageStrings strings = writer.strings();
    writer.append_string(STR_HTML_BODY);
    writer.fill_string(STR_DIV_ALIGN_CENTER_HEIGHT_3_5379, {Arg::of_number(int32_t(cart.count()))});
    if (cart.count() != 0) {
        writer.fill_string(STR_DIV_ALIGN_CENTER_HEIGHT_3_5382,
            {Arg::of_text(cart.name()), Arg::of_text(title),
                string_argument(writer, strings, STR_COMPUTE_INTERACTIONS)});
        // Each row carries the item's index at the time of writing. Once the cart changes, the
        // page has to be written again for rows and items to match.
        for (uint32_t i = 0; i < cart.count(); ++i)
            writer.fill_string(STR_A_ONCLICK_CART_REMOVE_CART,
                {Arg::of_text(cart.name()), Arg::of_number(int32_t(i)), Arg::of_number(ICON_DELETE),
                    Arg::of_text(cart.text(i))});
        writer.fill_string(STR_DIV_ALIGN_CENTER_A_ONCLICK_5385,
            {Arg::of_text(cart.name()), string_argument(writer, strings, STR_DELETE_ALL)});
        writer.fill_string(STR_NBSP_BR_B_TIP_B, {Arg::of_number(ICON_DELETE)});
    } else {
        // An empty cart still gets the count line above, with 0, but no submit or delete-all part.
        writer.append_string(STR_NBSP_BR_P_THIS_LIST);
    }
    // Results of the single append and fill calls are not looked at on the way; the page's result
    // is what finish reports.
    bool failed = true;
    finish_page(writer, PageWriter::TYPE_CART_PAGE, title, failed);
    return failed;
}

bool write_interactions_page(PageWriter& writer, const String& path,
    const InteractionList& interactions, const SharedWString& title)
{
    if (writer.open(path, title.length()))
        return true;
    writer.append_string(STR_HTML_BODY);
    const uint32_t n = uint32_t(interactions.records.size());
    const std::u16string& drugs = interactions.drugs;
    const std::u16string& classes = interactions.classes;
    if (n != 0) {
        writer.fill_string(STR_DIV_ALIGN_CENTER_HEIGHT_3_5387, {Arg::of_number(int32_t(n))});
        writer.append_string(STR_UL);
        // The first pass writes the linked summary, the second the details. Both number by record
        // index, so with two interactions the links carry 0 and 1 and the anchors below are 0 and
        // 1; the loops must keep the same order.
        for (uint32_t i = 0; i < n; ++i) {
            const InteractionRecord& r = interactions.records[i];
            writer.fill_string(STR_LI_A_FILEPOS_HREF_NBSP,
                {Arg::of_number(int32_t(i)), pool_argument(drugs, r.drug1_offset, r.drug1_length),
                    pool_argument(drugs, r.drug2_offset, r.drug2_length)});
        }
        writer.append_string(STR_UL_NBSP_BR);
        for (uint32_t i = 0; i < n; ++i) {
            const InteractionRecord& r = interactions.records[i];
            // Defined before the heading, so that a link lands on the drug names and not on the
            // description.
            writer.define_anchor(int32_t(i));
            writer.fill_string(STR_IMG_SRC_OEB_QST_ICONLIB,
                {Arg::of_number(ICON_INTERACTION),
                    pool_argument(drugs, r.drug1_offset, r.drug1_length),
                    pool_argument(classes, r.class1_offset, r.class1_length),
                    pool_argument(drugs, r.drug2_offset, r.drug2_length),
                    pool_argument(classes, r.class2_offset, r.class2_length)});
            // The description is the reference book's own text, markup and
            // all, as the book's pages show it.
            const std::u16string& descriptions = interactions.descriptions;
            // A range outside the pool leaves out the description only; the heading and the
            // spacing are still written.
            if (uint64_t(r.description_offset) + r.description_length <= descriptions.size())
                writer.write(descriptions.data() + r.description_offset, r.description_length);
            writer.append_string(STR_BR_NBSP_BR);
        }
    } else {
        writer.append_string(STR_NBSP_BR_P_THERE_ARE);
    }
    bool failed = true;
    finish_page(writer, PageWriter::TYPE_INTERACTIONS_PAGE, title, failed);
    return failed;
}

GeneratedPages::GeneratedPages(ReaderListStore& store, PageStrings strings)
    : m_store(store)
    , m_strings(strings ? strings : string_table_text)
{
}

bool GeneratedPages::has_cart(const SharedWString& name)
{
    // Only the cart's existence counts here, not whether it has items.
    return m_store.get_cart(name) != nullptr;
}

std::unique_ptr<RecordDatabase> GeneratedPages::cart_page(
    const String& pages_folder, const SharedWString& name, const SharedWString& title)
{
    Cart* cart = m_store.get_cart(name);
    String path;
    if (!cart || !join_file_name(pages_folder, path, CART_PAGE_FILE))
        return nullptr;
    PageWriter writer(m_strings);
    if (write_cart_page(writer, path, *cart, title))
        return nullptr;
    return writer.take_database();
}

std::unique_ptr<RecordDatabase> GeneratedPages::interactions_page(const String& pages_folder,
    const SharedWString& title, RecordDatabase& reference, const int32_t tables[3])
{
    // This page works on one fixed cart, unlike cart_page, which takes the name from its caller.
    Cart* cart = m_store.get_cart(SharedWString(INTERACTIONS_CART));
    String path;
    if (!cart || !join_file_name(pages_folder, path, INTERACTIONS_PAGE_FILE))
        return nullptr;
    InteractionChecker checker;
    bool failed = false;
    // The order matters, as check needs both the tables and the items. open_tables returns true on
    // failure but the other two return true on success, hence the mixed negation.
    if (checker.open_tables(&reference, tables) || !checker.take_cart(*cart)
        || !checker.check(failed) || failed)
        return nullptr;
    PageWriter writer(m_strings);
    if (write_interactions_page(writer, path, checker.interactions(), title))
        return nullptr;
    // The page is written from the checker's pools, so they can be emptied only now. The early
    // returns leave this to the destructor.
    checker.clear();
    return writer.take_database();
}

} // namespace quil
