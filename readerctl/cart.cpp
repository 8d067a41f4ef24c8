// The cart, its export file, the open book's list store, and the cart's
// script operations.
#include "readerctl/cart.h"

#include "bookfile/oeb_link.h"
#include "core/files/file_open.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/save_file.h"
#include "platform/ui/kit/dialog_kit.h"
#include "readerctl/page_escapes.h"
#include "resources/string_ids.h"

#include <new>

namespace quil {

namespace {

// Compares the lengths first and then each UTF-16 unit, so the match is exact and case-sensitive,
// and two empty texts are equal.
bool same_text(const SharedWString& a, const SharedWString& b)
{
    if (a.length() != b.length())
        return false;
    for (uint32_t i = 0; i < a.length(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool equals(const SharedWString& a, const char16_t* b)
{
    return same_text(a, SharedWString(b));
}

// A private copy, so that a page's buffers are not kept alive by the cart.
bool private_copy(const SharedWString& from, SharedWString& to)
{
    // Emptied first, so that an empty source leaves to empty and succeeds without an append.
    to.release();
    return from.length() == 0 || to.append_chars(from.chars(), from.length());
}

void append_xml(std::u16string& out, const SharedWString& text)
{
    append_escaped(out, text.chars(), text.length(), EscapeKind::XML_TEXT);
}

// Adds the slash only where one is missing: "data" and "data/" with "a.xml" both give
// "data/a.xml", and an empty folder gives the bare name.
std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// A new file in folder named after base ("name.xml", "name-2.xml", ...),
// made exclusively so that no existing file is ever replaced.
bool write_new_file(const std::string& folder, const std::string& base,
    const std::vector<uint8_t>& bytes, std::string& written)
{
    // base must hold a dot, because substr throws when it starts at npos; export_file_name meets
    // this by ending its names in ".xml".
    const size_t dot = base.rfind('.');
    const std::string stem = base.substr(0, dot);
    const std::string extension = base.substr(dot);
    // For "cart.xml" the second try is "cart-2.xml" and the last "cart-1000.xml"; with all of them
    // taken nothing is written.
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = n == 1 ? base : stem + "-" + std::to_string(n) + extension;
        const std::string path = join(folder, name);
        Win32File file;
        if (!file.open(path_from_utf8(path), FILE_WRITE | FILE_CREATE_NEW, 0)) {
            // A name already taken leads to the next number. Another failure, such as a folder
            // that cannot be written, would meet the later names too, so the search ends.
            if (platform::file_exists(path))
                continue;
            return false;
        }
        // A short write counts as a failure. The file is closed before it is deleted, so that no
        // half export is left under a finished name.
        const bool ok = file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
        file.close();
        if (!ok) {
            platform::file_delete(path);
            return false;
        }
        written = path;
        return true;
    }
    return false;
}

} // namespace

Cart::Cart(const SharedWString& name)
{
    private_copy(name, m_name);
}

bool Cart::add(const SharedWString& text, const SharedWString& id)
{
    // Room in both lists is reserved before anything changes: m_texts[i] and m_ids[i] describe one
    // item, and a failure between the two appends below would leave the lists unequal.
    if (!m_texts.reserve_more(1) || !m_ids.reserve_more(1))
        return false;
    SharedWString new_id;
    if (!private_copy(id, new_id))
        return false;
    for (uint32_t i = 0; i < m_texts.count(); ++i) {
        if (!same_text(m_texts[i], text))
            continue;
        // Decided before the old identifier is overwritten. With "A" stored without one, adding
        // "A" with "7" stores "7" and answers false; adding "A" with "8" then replaces it and
        // answers true. An empty identifier clears the stored one and answers true.
        const bool took_first_id = new_id.length() != 0 && m_ids[i].length() == 0;
        m_ids[i] = new_id;
        return !took_first_id;
    }
    SharedWString new_text;
    if (!private_copy(text, new_text))
        return false;
    m_texts.append(new_text);
    m_ids.append(new_id);
    return true;
}

bool Cart::remove(int32_t position)
{
    if (position < 0 || uint32_t(position) >= m_texts.count())
        return false;
    // The same position leaves both lists, so that texts and identifiers stay paired.
    m_texts.erase(uint32_t(position), 1);
    m_ids.erase(uint32_t(position), 1);
    return true;
}

void Cart::reset()
{
    m_texts.clear();
    m_ids.clear();
}

std::vector<uint8_t> Cart::xml_bytes() const
{
    // The declaration names no encoding; the byte-order mark put in front of the bytes below tells
    // a parser that this is UTF-16.
    std::u16string text = u"<?xml version=\"1.0\" ?>\r\n<cart name=\"";
    append_xml(text, m_name);
    text += u"\">\r\n";
    for (uint32_t i = 0; i < count(); ++i) {
        if (m_ids[i].length() != 0) {
            text += u"<item id=\"";
            append_xml(text, m_ids[i]);
            text += u"\">";
        } else {
            text += u"<item>";
        }
        append_xml(text, m_texts[i]);
        text += u"</item>\r\n";
    }
    text += u"</cart>";
    std::vector<uint8_t> bytes {0xFF, 0xFE};
    bytes.reserve(2 + 2 * text.size());
    for (char16_t c : text) {
        // Low byte first whatever the machine's own order: 'A' (0x0041) becomes 41 00, in
        // agreement with the mark FF FE.
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

bool Cart::write_xml(const String& path) const
{
    const std::vector<uint8_t> bytes = xml_bytes();
    return platform::save_file(path_to_utf8(path), bytes.data(), bytes.size());
}

bool writeCartXml(const Cart& cart, const String& path)
{
    return cart.write_xml(path);
}

ReaderListStore::ReaderListStore() = default;
ReaderListStore::~ReaderListStore() = default;

Cart* ReaderListStore::get_cart(const SharedWString& name)
{
    // The name counts only on the request that makes the cart. A failed allocation leaves m_cart
    // empty, so the caller gets null and the next request tries again.
    if (!m_cart)
        m_cart.reset(new (std::nothrow) Cart(name));
    return m_cart.get();
}

void ReaderListStore::clear_log_hosts()
{
    m_log_hosts.clear();
}

void ReaderListStore::add_log_host(
    const SharedWString& url, const SharedWString& prefix, uint32_t encoding)
{
    // Filled completely before it joins the list, so a failed copy leaves the list as it was.
    LogHost host;
    if (!private_copy(url, host.url) || !private_copy(prefix, host.prefix))
        return;
    host.encoding = encoding;
    try {
        m_log_hosts.push_back(host);
    } catch (const std::bad_alloc&) {
    }
}

bool KitExportChooser::choose_export_file(const std::string& folder, std::string& path)
{
    platform::KitBackend* kit = platform::kit_backend();
    if (!kit)
        return false;
    platform::FileChooserRequest request;
    request.open = false;
    request.filters = {{u"XML", u"*.xml"}};
    request.folder = utf16_from_utf8(folder);
    std::u16string chosen;
    // An empty name counts as cancelled; path is written only on success.
    if (!kit->choose_file(request, chosen) || chosen.empty())
        return false;
    path = path_to_utf8(chosen.c_str());
    return true;
}

void FrameCartHost::show_information(uint32_t caption_id, uint32_t text_id)
{
    (void)m_controller.message_box(int32_t(caption_id), text_id, MESSAGE_INFORMATION);
}

void FrameCartHost::reload_current_document()
{
    if (PageFrame* frame = m_controller.frame())
        (void)frame->reload();
}

void FrameCartHost::open_link(const SharedWString& link)
{
    // The cart's step ends here either way: a page that fails to open has
    // been told to the user by the frame.
    if (PageFrame* frame = m_controller.frame())
        (void)frame->open_link(link, false);
}

ExportFileChooser* FrameCartHost::export_chooser()
{
    // Without a kit there is nobody to ask.
    return platform::kit_backend() ? &m_chooser : nullptr;
}

std::string FrameCartHost::export_folder()
{
    return cart_export_folder(m_data_folder);
}

bool cart_add(ReaderListStore& store, CartHost& host, const SharedWString& name,
    const SharedWString& text, const SharedWString& id)
{
    Cart* cart = store.get_cart(name);
    if (!cart || !cart->add(text, id))
        return false;
    // The message goes by the cart's own name, not the name asked for, because the store holds one
    // cart under the name of its first request.
    host.show_information(STR_CONFIRMATION,
        equals(cart->name(), INTERACTIONS_CART) ? STR_THE_DRUG_HAS_BEEN_ADDED
                                                : STR_THE_ITEM_HAS_BEEN_SUCCESSFULLY);
    return true;
}

bool cart_remove(
    ReaderListStore& store, CartHost& host, const SharedWString& name, int32_t position)
{
    Cart* cart = store.get_cart(name);
    if (!cart || !cart->remove(position))
        return false;
    host.reload_current_document();
    return true;
}

bool cart_reset(ReaderListStore& store, CartHost& host, const SharedWString& name)
{
    Cart* cart = store.get_cart(name);
    if (!cart)
        return false;
    // An empty cart is already reset: that is success, without a reload.
    if (cart->count() != 0) {
        cart->reset();
        host.reload_current_document();
    }
    return true;
}

bool cart_submit(CartHost& host, const SharedWString& name, const SharedWString& title)
{
    if (!equals(name, INTERACTIONS_CART))
        return false;
    // The title stays one parameter whatever it holds.
    SharedWString coded;
    if (!link_percent_encode(title, coded))
        return false;
    std::u16string link = SUBMIT_LINK;
    // The text of an empty title may be null, so an empty literal takes its place and the link
    // ends in "title=".
    link.append(coded.chars() ? coded.chars() : u"", coded.length());
    host.open_link(shared_of(link));
    return true;
}

std::string cart_export_folder(const String& data_folder)
{
    const std::string base = path_to_utf8(data_folder);
    // Without this, an empty data folder would give the relative path "exports", inside whatever
    // folder is current.
    if (base.empty())
        return std::string();
    const std::string folder = join(base, "exports");
    if (!platform::file_exists(folder) && !platform::dir_create(folder))
        return std::string();
    return folder;
}

std::string export_file_name(const SharedWString& wish)
{
    // Walks back to just after the last slash or backslash: "out/My list.v2.xml" leaves "My
    // list.v2.xml", from which the loop below makes "Mylist" and the result "Mylist.xml".
    uint32_t start = wish.length();
    while (start > 0 && wish[start - 1] != u'/' && wish[start - 1] != u'\\')
        --start;
    std::string name;
    for (uint32_t i = start; i < wish.length(); ++i) {
        const char16_t c = wish[i];
        // A leading dot is only passed over, so ".set.txt" gives "set.xml", while ".." leaves
        // nothing and becomes "cart.xml".
        if (c == u'.' && !name.empty())
            break; // the wish's own extension is not taken
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'_')
            name += char(c);
    }
    if (name.empty())
        name = "cart";
    return name + ".xml";
}

bool cart_export(ReaderListStore& store, CartHost& host, const SharedWString& name,
    const SharedWString& path, std::string* written_path)
{
    Cart* cart = store.get_cart(name);
    if (!cart)
        return false;
    const std::string folder = host.export_folder();
    std::string written;
    if (ExportFileChooser* chooser = host.export_chooser()) {
        // The script's path plays no part here. A cancelled dialog or a failed write ends the
        // export; it does not fall back to the export folder.
        if (!chooser->choose_export_file(folder, written)
            || !cart->write_xml(path_from_utf8(written)))
            return false;
    } else {
        if (folder.empty()
            || !write_new_file(folder, export_file_name(path), cart->xml_bytes(), written))
            return false;
    }
    if (written_path)
        *written_path = written;
    return true;
}

} // namespace quil
