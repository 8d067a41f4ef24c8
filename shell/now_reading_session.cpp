// The reading side of the Now Reading view's book over the book viewer's
// reader session: pages and title of the top frame, the audio player and
// playlist of its reader controller, and the document's guide entries as
// its sources.
#include "browser/browser_frame.h"
#include "browser/reader_session.h"
#include "database/link_playlist.h"
#include "readerctl/reader_controller.h"
#include "shell/book_viewer.h"
#include "shell/shown_reading.h"

namespace quil {

namespace {

// Answers the view's questions about the shown book by asking the viewer afresh on each call, so
// no frame, entry or controller pointer is kept between calls. Page, title and source calls go
// through entry() and frame(), audio calls through controller(). Where a step on that path is
// null, the answer is a neutral one: false, -1, an empty string or an empty list. The viewer is
// only borrowed and has to outlive the object.
class SessionReading final : public ShownReading {
public:
    explicit SessionReading(BookViewer& viewer)
        : m_viewer(viewer)
    {
    }

    SessionEntry* entry()
    {
        ReaderSession* session = m_viewer.session();
        return session ? session->main_entry() : nullptr;
    }
    BrowserFrame* frame()
    {
        SessionEntry* e = entry();
        return m_viewer.has_book() && e ? e->frame() : nullptr;
    }
    ReaderController* controller() { return m_viewer.controller(); }

    // ---- ShownReading ----
    std::u16string title() override
    {
        SessionEntry* e = entry();
        BrowserFrame* f = frame();
        if (!e || !f)
            return {};
        std::u16string title = e->document_title();
        // A book without a title of its own (a PalmDoc text) goes by the
        // name its database was given.
        DocumentSource* source = f->document() ? f->document()->source() : nullptr;
        SharedWString name;
        if (title.empty() && source && source->name(name))
            title = utf16_of(name);
        return title;
    }
    bool pages(int32_t& count, int32_t& current) override
    {
        BrowserFrame* f = frame();
        if (!f || !f->page_view_is_content())
            return false;
        // Both results are written only on the way to true; after false the caller's own values
        // still stand.
        count = f->page_count();
        current = f->current_page();
        return true;
    }
    bool go_to_page(int32_t page) override
    {
        BrowserFrame* f = frame();
        // Pages count from 1 here: zero and negative numbers are refused before the frame is
        // asked.
        return f && f->page_view_is_content() && page > 0 && f->go_to_page(page);
    }
    int32_t audio_length() override
    {
        ReaderController* c = controller();
        // -1 stands for no controller; the view shows a negative time as unknown.
        return c ? c->audio_player().total_length() : -1;
    }
    int32_t audio_position() override
    {
        ReaderController* c = controller();
        return c ? c->audio_player().seconds() : -1;
    }
    bool seek_audio(int32_t seconds) override
    {
        ReaderController* c = controller();
        return c && c->audio_player().seek(seconds);
    }
    std::u16string track_name() override
    {
        ReaderController* c = controller();
        // The cast gives null for a playlist of another kind as well as for none, and both end in
        // an empty name.
        auto* list = c ? dynamic_cast<LinkPlaylist*>(c->audio_playlist()) : nullptr;
        const int32_t track = c ? c->audio_player().current_item() : -1;
        SharedWString name;
        // The sign is tested before the cast: -1 as an unsigned index would be 4294967295.
        if (list && track >= 0)
            list->name(uint32_t(track), name);
        return utf16_of(name);
    }
    std::vector<std::u16string> source_names() override
    {
        std::vector<std::u16string> names;
        BrowserFrame* f = frame();
        const int32_t count = f ? f->source_info_count() : 0;
        for (int32_t i = 0; i < count; ++i) {
            SharedWString name;
            // A source without a title still adds an empty string, so a name's position in the
            // list stays the index that go_to_source() takes.
            names.push_back(f->target_title(i, name) ? utf16_of(name) : std::u16string());
        }
        return names;
    }
    std::vector<std::u16string> track_names() override
    {
        std::vector<std::u16string> names;
        ReaderController* c = controller();
        auto* list = c ? dynamic_cast<LinkPlaylist*>(c->audio_playlist()) : nullptr;
        const uint32_t count = list ? list->count() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            SharedWString name;
            // An entry is added whatever name() finds, so position i stays the index for
            // play_track().
            list->name(i, name);
            names.push_back(utf16_of(name));
        }
        return names;
    }
    bool go_to_source(int32_t index) override
    {
        BrowserFrame* f = frame();
        return f && f->go_to_target_number(index);
    }
    bool play_track(int32_t index) override
    {
        ReaderController* c = controller();
        return c && c->play_audio_track(index);
    }

private:
    BookViewer& m_viewer;
};

} // namespace

// The caller owns the result and must let it go before the viewer it refers to.
std::unique_ptr<ShownReading> make_shown_reading(BookViewer& viewer)
{
    return std::make_unique<SessionReading>(viewer);
}

} // namespace quil
