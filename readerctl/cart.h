// The cart of an open book: the items that its pages collect through the
// script object `cart` (texts with optional identifiers), shown on the
// cart page, exported as an XML file and submitted. The cart named
// "interactions" is a medical book's prescription: submitting it opens the
// page of the interactions between its drugs.
//
// ReaderListStore is the open book's list store: it owns the one cart
// (made on the first request, under the name of that request) and keeps
// the log hosts the book's pages declare. The cart_* operations are what
// the reader controller does for the script methods add, remove, reset,
// submit and export.
//
// An export never writes where a page script says: the user chooses the
// file in a save dialog, or, with no dialog to ask in, the file goes into
// the program's own export folder under a new name.
//
// User-interface thread only.
#pragma once

#include "browser/page_frame.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "layout/page_formatter.h"
#include "resources/string_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class Cart {
public:
    explicit Cart(const SharedWString& name);

    const SharedWString& name() const { return m_name; }
    uint32_t count() const { return m_texts.count(); }
    const SharedWString& text(uint32_t i) const { return m_texts[i]; }
    const SharedWString& id(uint32_t i) const { return m_ids[i]; }

    // Adds an item, or gives the item of the same text the new identifier.
    // No when memory runs out, and when an item without identifier just
    // took one (the text was known); yes otherwise.
    bool add(const SharedWString& text, const SharedWString& id);
    // No for a position outside the list.
    bool remove(int32_t position);
    void reset();

    // The export file's bytes: UTF-16 little-endian with its byte-order mark.
    std::vector<uint8_t> xml_bytes() const;
    // Writes xml_bytes to path (an existing file is replaced whole, never
    // half); false when it cannot be written.
    bool write_xml(const String& path) const;

private:
    SharedWString m_name;
    ChunkArray<SharedWString> m_texts {4};
    ChunkArray<SharedWString> m_ids {4};
};

// The export file of the cart at path.
bool writeCartXml(const Cart& cart, const String& path);

class ReaderListStore : public CartStore {
public:
    struct LogHost {
        SharedWString url;
        SharedWString prefix;
        uint32_t encoding = 0;
    };

    ReaderListStore();
    ~ReaderListStore() override;

    // The cart, made under name when there is none; a later request under
    // another name gets the same cart. Null when none can be made.
    Cart* get_cart(const SharedWString& name);
    Cart* cart() const { return m_cart.get(); }

    void clear_log_hosts() override;
    void add_log_host(
        const SharedWString& url, const SharedWString& prefix, uint32_t encoding) override;
    const std::vector<LogHost>& log_hosts() const { return m_log_hosts; }

private:
    std::unique_ptr<Cart> m_cart;
    std::vector<LogHost> m_log_hosts;
};

// Asks the user where to save an export: a save dialog.
class ExportFileChooser {
public:
    // False when the user cancelled; path is the file chosen (UTF-8).
    virtual bool choose_export_file(const std::string& folder, std::string& path) = 0;

protected:
    virtual ~ExportFileChooser() = default;
};

// The save dialog of the platform's dialog kit; with no kit it cannot ask.
class KitExportChooser : public ExportFileChooser {
public:
    bool choose_export_file(const std::string& folder, std::string& path) override;
};

// What the cart operations need of the controller and its frame.
class CartHost {
public:
    // An information message box of two string-table texts.
    virtual void show_information(uint32_t caption_id, uint32_t text_id) = 0;
    // The frame shows its current document again (the cart page is
    // rebuilt).
    virtual void reload_current_document() = 0;
    virtual void open_link(const SharedWString& link) = 0;
    // The save dialog of exports; none: exports go to the export folder.
    virtual ExportFileChooser* export_chooser() { return nullptr; }
    // The program's own folder of exports (UTF-8, made when missing).
    virtual std::string export_folder() = 0;

protected:
    virtual ~CartHost() = default;
};

// The cart host of a reader window: messages through its controller, the
// frame's current document reloaded and links opened in it, exports asked
// for in the dialog kit's save dialog (when one is there) and made in the
// export folder of the data folder otherwise.
class FrameCartHost : public CartHost {
public:
    FrameCartHost(FrameController& controller, const String& data_folder)
        : m_controller(controller)
        , m_data_folder(data_folder)
    {
    }
    void show_information(uint32_t caption_id, uint32_t text_id) override;
    void reload_current_document() override;
    void open_link(const SharedWString& link) override;
    ExportFileChooser* export_chooser() override;
    std::string export_folder() override;

private:
    FrameController& m_controller;
    String m_data_folder;
    KitExportChooser m_chooser;
};

// The cart that a prescription is.
inline constexpr char16_t INTERACTIONS_CART[] = u"interactions";
// The link that submits a prescription; the title follows.
inline constexpr char16_t SUBMIT_LINK[] = u"oeb:cart?name=interactions&action=submit&title=";

bool cart_add(ReaderListStore& store, CartHost& host, const SharedWString& name,
    const SharedWString& text, const SharedWString& id);
bool cart_remove(
    ReaderListStore& store, CartHost& host, const SharedWString& name, int32_t position);
bool cart_reset(ReaderListStore& store, CartHost& host, const SharedWString& name);
bool cart_submit(CartHost& host, const SharedWString& name, const SharedWString& title);
// The script's path names the file only as a wish: the file is the one
// the user chooses, or a new file in the export folder named after the
// wish's last part. written_path (may be null) gets the file written.
bool cart_export(ReaderListStore& store, CartHost& host, const SharedWString& name,
    const SharedWString& path, std::string* written_path = nullptr);

// The program's own export folder: "exports" in the reader's data folder,
// made when missing; empty when it cannot be made.
std::string cart_export_folder(const String& data_folder);

// The file name an export into the export folder starts from: the last
// part of the wish up to its extension, letters, digits, '-' and '_' only,
// with the extension ".xml"; "cart.xml" when nothing is left.
std::string export_file_name(const SharedWString& wish);

} // namespace quil
