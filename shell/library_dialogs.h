// The library view's three dialogs: the book properties sheet (the texts
// the user may edit on its General page, the file's facts on its Summary
// page), the question asked before a book file is deleted, and the welcome
// page shown when the library or its eNews category is empty.
//
// Edits of the properties sheet reach the book's annotation file only
// when the sheet ends with OK (the entry's setters write it through the
// save helper); Cancel leaves the file and the row as they were, the read
// count's Reset included.
//
// Typical use:
//     if (show_book_properties(main_window, row, &model, reader_host)) ... redraw the row ...
//     if (confirm_delete(main_window)) ... delete ...
//     WelcomeVariant v = choose_welcome(category, list, folders, once_flags);
//
// User-interface thread; each dialog is modal and lives for one run.
#pragma once

#include "core/text/string.h"
#include "platform/ui/kit/modal_dialog.h"

#include <cstdint>
#include <functional>

namespace quil {

class ContentListItem;
class FrameReaderHost;
class LibraryModel;

// ---- book properties ----

// The Summary page's file type text for an entry kind.
uint32_t file_type_string(int32_t kind);

class BookGeneralPage : public platform::SheetPage {
public:
    BookGeneralPage(ContentListItem& row, LibraryModel* model);
    void on_init() override;
    // Refused (the sheet stays open) while the title is empty.
    bool apply() override;

private:
    ContentListItem& m_row;
    LibraryModel* m_model;
};

class BookSummaryPage : public platform::SheetPage {
public:
    explicit BookSummaryPage(ContentListItem& row);
    void on_init() override;
    void on_command(uintptr_t wparam, intptr_t lparam) override;
    // Writes the read count's Reset.
    bool apply() override;

private:
    ContentListItem& m_row;
    bool m_reset = false;
};

// Runs the sheet for the row over the owner. The book open in the reader
// is closed during the sheet and opened again afterwards (reader may be
// null). True when the sheet ended with OK.
bool show_book_properties(platform::WindowHandle owner, ContentListItem& row, LibraryModel* model,
    FrameReaderHost* reader);

// ---- delete confirmation ----

class DeleteConfirmDialog : public platform::ModalDialog {
public:
    DeleteConfirmDialog();
    void on_init() override;
    // Stores "AskBeforeDelete" as the negation of "Don't ask me again.".
    bool on_ok() override;
};

// True when the file may be deleted: at once when "AskBeforeDelete" is
// off, else when the user answers OK.
bool confirm_delete(platform::WindowHandle owner);

// ---- welcome ----

enum class WelcomeVariant : int32_t { none = 0, ebooks = 8, enews = 16 };

// The library categories the welcome page knows.
inline constexpr int32_t CATEGORY_ALL = 0;
inline constexpr int32_t CATEGORY_EBOOKS = 2;
inline constexpr int32_t CATEGORY_ENEWS = 257;

// Each variant is shown at most once for the life of a library view.
struct WelcomeOnce {
    bool ebooks_shown = false;
    bool enews_shown = false;
};

// The variant for the view's category and filters, its once-flag set when
// chosen; none when neither applies or the variant's setting forbids it.
WelcomeVariant choose_welcome(
    int32_t category, const String& reading_list, const String& folders, WelcomeOnce& once);

class WelcomePage : public platform::WizardPage {
public:
    // go: switches the main window to the view of a view-command kind.
    WelcomePage(WelcomeVariant variant, String title, std::function<void(int32_t)> go);
    void on_init() override;
    bool on_activate() override;
    void on_command(uint32_t id) override;
    // Stores the variant's setting as the negation of "Do not show again".
    void on_cancel() override;

private:
    WelcomeVariant m_variant;
    String m_title;
    std::function<void(int32_t)> m_go;
};

// Shows the welcome page of the variant alone in a sheet whose only
// button is "Close".
void run_welcome(platform::WindowHandle owner, WelcomeVariant variant, const String& title,
    std::function<void(int32_t)> go);

} // namespace quil
