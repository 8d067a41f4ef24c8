// PageFormatter: the layout controller of one page view. It binds a content
// document and turns its endless token stream into pages on demand: it knows
// where the page on show starts, lays that page out when it is needed and
// finds the pages before and after it without reading the document from its
// start. Each page start it meets is kept as a PageRecord (a resume point:
// the document's reading state, the open elements, the current styles and
// the content read but not yet placed), linked to the page it was reached
// from by the move that found it. At most 64 records are cached beside the
// first page's record, replaced least recently used first; two laid-out
// pages hold the page on show and its neighbour.
//
// The frame owns one formatter per shown document and asks it to move; the
// page view asks it for the laid-out current page (PageFormatterLink) and
// the formatter reports back through a FrameListener. BookFormatter adds
// what a book says about itself. User-interface thread only.
#pragma once

#include "core/containers/byte_stream.h"
#include "core/util/geometry.h"
#include "core/util/weak_ref.h"
#include "layout/active_items.h"
#include "layout/layout_pass.h"
#include "layout/layout_style.h"
#include "layout/page_drawing.h"
#include "layout/text_measure.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quil {

class BookAnnotationFile;
class BookFileReader;
class ContentDocument;
class DrawingContext;
class EmbeddedItemHost;
class PageScriptCallback;

// What the formatter tells the frame that shows it. The formatter never
// calls closing and shown; the frame does.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void loaded() { }
    virtual void position_changed() { }
    // shown_before: the page had been shown and was hidden since.
    virtual bool page_activated(bool shown_before) { return true; }
    virtual void page_deactivated() { }
    virtual void closing() { }
    virtual void shown() { }
};

// The reader session's store of the log hosts that books declare in their
// head (LOGHOST elements).
class CartStore {
public:
    virtual void clear_log_hosts() = 0;
    virtual void add_log_host(
        const SharedWString& url, const SharedWString& prefix, uint32_t encoding)
        = 0;

protected:
    virtual ~CartStore() = default;
};

// The page view's drawing widget as the formatter measures with it: a
// measure that holds for the duration of one layout.
class MeasuringWidget {
public:
    virtual ~MeasuringWidget() = default;
    // Null when there is no measuring context.
    virtual TextMeasure* begin_measure() = 0;
    virtual void end_measure() = 0;
};

// The real fonts of a drawing context, in a drawing pass per layout.
class DrawingContextMeasuring : public MeasuringWidget {
public:
    explicit DrawingContextMeasuring(DrawingContext& context)
        : m_context(context)
    {
    }
    TextMeasure* begin_measure() override;
    void end_measure() override;

private:
    DrawingContext& m_context;
    std::unique_ptr<DrawingMeasure> m_measure;
    uint32_t m_depth = 0;
};

// Fixed metrics (FixedMeasure), the same on every machine.
class FixedMeasuring : public MeasuringWidget {
public:
    TextMeasure* begin_measure() override { return &m_measure; }
    void end_measure() override { }

private:
    FixedMeasure m_measure;
};

// A page's number and start offset, which travel beside a saved page block.
struct PagePosition {
    int32_t page_number = -1;
    uint32_t offset = 0;
};

// Moves beside MOVE_NONE (0) and MOVE_NEXT_DISPLAYED (2).
constexpr int MOVE_NEXT = 1, MOVE_NEXT_THREE = 3, MOVE_PREVIOUS = -1, MOVE_PREVIOUS_ENDING = -2,
              MOVE_PREVIOUS_THREE = -3;
constexpr uint32_t MAX_CACHED_RECORDS = 64;
constexpr uint32_t MAX_COLUMNS = 4;
// A newspaper column is at least this many font sizes wide (some
// twenty-five characters of running text).
constexpr int32_t NEWSPAPER_COLUMN_EMS = 12;
// Margin modes.
constexpr uint32_t MARGINS_NONE = 0, MARGINS_FROM_BODY = 1, MARGINS_FIXED = 2;
// Bits of invalidate.
constexpr uint32_t INVALIDATE_PAGES = 1, INVALIDATE_REMEASURE = 2;
// A page start at most this many offsets below a page is walked from, page
// by page as paging forward goes, to find the page before it (the page the
// walk meets last, cut where that page starts when it would run on); from
// further below, the page before it is the page found to end there.
constexpr uint32_t PREVIOUS_WALK_REACH = 65536;
// Records that leave the cache stay as resume records, at most this many
// (those whose neighbours lie closest together go when there are more, so
// that they stay spread evenly), so that paging back over a
// long way finds each page's start again without a walk from far below.
constexpr uint32_t MAX_KEPT_RECORDS = 1024;
// A replay from far below leaves a replay point behind every this many
// offsets (more apart in books of more than MAX_REPLAY_POINTS times that),
// so that no later replay starts further back.
constexpr uint32_t REPLAY_POINT_SPACING = 32768;
constexpr uint32_t MAX_REPLAY_POINTS = 512;
// Pages that the search for the page ending at an offset lays out on its
// way from the page start it begins at, and times it begins further back.
constexpr uint32_t ENDING_WALK_PAGES = 8;
// The saved page block.
constexpr uint32_t VIEW_STATE_MAGIC = 0x45425653; // "EBVS"
constexpr uint32_t VIEW_STATE_VERSION = 4;
// A saved page number above this many times the estimated one is taken
// for damage (pages of short lines hold some fifth of the estimate).
constexpr uint32_t SAVED_PAGE_SLACK = 16;

class PageFormatter : public PageFormatterLink {
public:
    PageFormatter();
    ~PageFormatter() override;
    PageFormatter(const PageFormatter&) = delete;
    PageFormatter& operator=(const PageFormatter&) = delete;

    // Makes a record for an arbitrary offset: the document replayed from the
    // first record up to the first token at or after the offset. The
    // position's offset becomes the record's start, an unknown page number
    // the estimated one.
    virtual bool format_page(PagePosition& position, PageRecord& record, bool resync);
    // Whether HR elements are laid out.
    virtual bool show_horizontal_rules() { return true; }
    // The value saved page blocks carry and are checked against; -1 none.
    virtual int32_t document_identifier() { return -1; }

    // ---- set-up ----
    void attach_document(ContentDocument* document);
    void set_cart_store(CartStore* store);
    // Whether the document's head is read for the cart store's log hosts
    // (on unless the document says otherwise).
    void set_read_head_information(bool on) { m_read_head_information = on; }
    bool read_head_information() const { return m_read_head_information; }
    void set_listener(FrameListener* listener);
    void set_measuring_widget(MeasuringWidget* widget) { m_widget = widget; }
    void set_item_host(EmbeddedItemHost* host) { m_layout.host = host; }
    void set_view_rect(const Rect& rect);
    // 0 counts as 1; more than MAX_COLUMNS as MAX_COLUMNS.
    void set_columns(uint32_t count);
    // Newspaper columns: the count set above grows to as many columns of
    // NEWSPAPER_COLUMN_EMS font sizes as the content is wide, up to
    // MAX_COLUMNS; taken again whenever the columns are laid out.
    void set_newspaper_columns(bool on) { m_newspaper_columns = on; }
    void set_margins(int32_t left, int32_t top, int32_t right, int32_t bottom, bool fixed);
    // Room kept free at the left edge of the view (the margin strip that
    // page drawing puts there), whatever the margins are.
    void set_left_strip(int32_t width) { m_left_strip = width > 0 ? width : 0; }
    // The view's initial style and its base size (added to every style's
    // size, as the view draws it); the layout is measured again.
    void set_default_style(const LayoutStyle& style, int8_t base_size, uint8_t default_face = 1);
    // False when the document has no first page (see last_error).
    bool start();
    void bind_annotations(BookAnnotationFile* store) { m_annotations = store; }
    void reset();

    // Why start or make_first_record failed.
    enum class StartError { NONE, NO_DOCUMENT, NO_MEASURE, NO_CONTENT, READ_FAILED, NO_MEMORY };
    StartError last_error() const { return m_error; }

    // ---- moves (false when the move could not be made: the page on show
    // stays and is shown again) ----
    bool go_to_page(int32_t n);
    bool move(int kind);
    bool go_to_offset(uint32_t offset);
    bool go_to_offset_in_page(uint32_t offset);
    // The page that starts with the first line at least pixels below the
    // view's top, of the page the selector names: from the page on show or
    // the next, the first page of the walk that starts there or later; from
    // the page before (MOVE_PREVIOUS_ENDING, as reading stops while a page
    // slides in), a page that starts at that line, so that what was on
    // screen stays on screen.
    bool scroll_to_line(int32_t pixels, int selector);
    bool save_position(PagePosition& out, ByteStream& stream);
    // stream may be null (no block saved).
    bool restore_position(const PagePosition& position, ByteStream* stream);

    // ---- queries ----
    int64_t current_page_offset();
    int32_t current_page_number();
    int64_t current_page_length();
    int64_t page_offset(int n);
    int64_t first_page_offset() const;
    uint32_t total_length() const;
    // The count once the last page was met, else the estimate; never below
    // the number of a page shown.
    int32_t page_count();
    bool page_count_known() const { return m_page_count >= 0; }
    bool can_move(int kind);
    bool has_content_between(uint32_t a, uint32_t b);
    uint32_t estimated_chars_per_page() const;
    int32_t estimated_page_number(uint32_t offset) const;
    uint32_t estimated_page_offset(int32_t n) const;
    Rect content_rect() const;
    int32_t column_at(const Rect& rect, Rect& out) const;
    int32_t column_gap(uint32_t i) const;
    uint32_t column_count() const { return m_column_count; }
    Rect column_rect(uint32_t i) const { return i < MAX_COLUMNS ? m_column_rects[i] : Rect {}; }
    const Rect& view_rect() const { return m_view; }
    int32_t left_margin() const { return m_margins.left; }
    int32_t right_margin() const { return m_margins.right; }
    int32_t top_margin() const { return m_margins.top; }
    int32_t bottom_margin() const { return m_margins.bottom; }
    uint32_t margin_mode() const { return m_margin_mode; }
    // The default font size in pixels, at least 1.
    int32_t default_font_size() const;
    const StyleContext& style_context() const { return m_styles; }
    StyleContext& style_context() { return m_styles; }

    // ---- records and laid-out pages ----
    // The record the move from the offset names (the link test), or null.
    PageRecord* find_record(uint32_t offset, int move);
    bool find_page(uint32_t& start, uint32_t offset, int move) override;
    bool current_record(uint32_t& start) override;
    PageRecord* current_page_record() { return find_record(m_current_offset, MOVE_NONE); }
    // A cached record (or the first) starting at the position's offset, or
    // a new one made by format_page and stored; the position takes its
    // page number.
    PageRecord* locate_record(PagePosition& position, bool resync);
    // Null when it could not be stored (the record is then dropped).
    PageRecord* store_record(std::unique_ptr<PageRecord> record);
    bool evict_records();
    uint32_t cached_record_count() const { return uint32_t(m_records.size()); }
    const PageRecord& cached_record(uint32_t i) const { return *m_records[i]; }
    // The resume records that left the cache, in offset order.
    uint32_t kept_record_count() const { return uint32_t(m_kept.size()); }
    const PageRecord& kept_record(uint32_t i) const { return *m_kept[i]; }
    uint32_t replay_point_count() const { return uint32_t(m_replay_points.size()); }
    const PageRecord& first_record() const { return m_first; }
    bool first_record_valid() const { return m_first_valid; }
    bool discard_laid_out_pages(uint32_t keep_offset);
    bool drop_records_except(uint32_t offset, bool& current_kept) override;
    bool find_laid_out_page(uint32_t offset, LaidOutPage*& out, int move) override;
    int set_page_state(uint32_t offset, int state) override;
    int show_current_page() { return set_page_state(m_current_offset, PAGE_SHOWN); }
    int hide_current_page() { return set_page_state(m_current_offset, PAGE_HIDDEN); }
    void release_laid_out_page(LaidOutPage& page);
    void invalidate(uint32_t flags);
    void relayout();
    bool fit_height(int32_t& width, int32_t& height);

    // ---- page layout ----
    bool make_first_record(PageRecord& record);
    // Lays out the page of page.source. next: the record of the page after
    // it, when more follows.
    bool layout_page(
        LaidOutPage& page, std::unique_ptr<PageRecord>& next, bool& more, bool navigation);
    bool ensure_next_record(uint32_t offset, int mode) override;
    bool prepare_next_page() override;
    bool last_page_start(uint32_t& start) override;
    PageRecord* find_previous_record(PageRecord& record);
    PageRecord* find_page_ending_at(PageRecord& record);
    // find_page_ending_at without marking the pages its walks stored.
    PageRecord* search_page_ending_at(PageRecord& record);
    void remeasure_record(PageRecord& record, TextMeasure& measure);
    void layout_columns();

    // A layout's hold on the measuring context and the settings lent to
    // its passes; begin answers false without a measure or a document.
    // Calls nest; the last end gives the context back.
    bool begin_layout();
    void end_layout();

    // The laid-out pages (two).
    LaidOutPage& laid_out_page(uint32_t i) { return m_pages[i & 1]; }

    // ---- active items of the current page ----
    void set_item_view(ActiveItemView* view) { m_item_view = view; }
    // The frame's selection settings ask for the items in focus order.
    void set_focus_ordered(bool on) { m_focus_ordered = on; }
    // The items, built when needed; false when the page is not laid out.
    bool current_page(ActiveItemList*& out);
    // Drops the items (built again on the next request) and forgets the
    // remembered focus.
    bool invalidate_current_page();
    // The focused item of the current page, -1 none.
    int32_t focused_item();
    // An index past the last item focuses the last; -1 removes the focus.
    // remember keeps the old focus for restore_focus.
    void set_focused_item(int32_t index, bool remember, bool redraw);
    void restore_focus();
    bool build_active_items(LaidOutPage& page);
    // The current laid-out page with its items built.
    bool current_items(LaidOutPage*& out);
    // The tip of the note the page shows (its note index), over the note's
    // margin mark.
    bool add_note_tip_item(LaidOutPage& page);
    bool add_tip_item(
        LaidOutPage& page, const ActiveItem& item, const SharedWString& text, int32_t n);
    bool add_script_item(LaidOutPage& page, const ActiveItem& item, const SharedWString& script);

    // ---- page scripts ----
    // Calls the callback for every script object of the current page's
    // objects, in content order, while the formatter lives, the page stays
    // current and keeps its record (a script may move or close the page).
    void run_page_scripts(PageScriptCallback& callback, int32_t value);
    // Lets callers notice that the formatter died during a call.
    WeakRefList& weak_refs() { return m_weak_refs; }

protected:
    // Whether a record for an offset must replay the document from the
    // first page to know the reading state exactly.
    virtual bool needs_replay() { return true; }
    // The range of the source's entry that holds the offset; false when
    // the source has no entries.
    virtual bool entry_range(uint32_t offset, uint32_t& start, uint32_t& end) { return false; }
    // The first entry start in [from, to), -1 when none.
    virtual int64_t first_entry_start(uint32_t from, uint32_t to) { return -1; }

private:
    struct Margins {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    bool new_record(std::unique_ptr<PageRecord>& out);
    void touch(PageRecord& record) { record.use_stamp = m_clock++; }
    PageRecord* record_starting_at(uint32_t offset);
    LaidOutPage* page_showing(const PageRecord* record);
    LaidOutPage* page_at_offset(uint32_t offset);
    // Points laid-out pages at a record that moved or drops them when
    // their record is going.
    void forget_record(const PageRecord* record);
    // The first page that starts at or after a, found page by page from
    // the page that starts at b.
    PageRecord* walk_to(uint32_t b, uint32_t a);
    // The page starts from b on below a, each found through the page
    // before it (laid out when no record says where it ends, at most
    // layouts times); reached: the first start at or after a, the text's
    // length when the text ends first. False when a page could not be
    // laid out or the budget ran out.
    bool walk_pages(
        uint32_t b, uint32_t a, uint32_t layouts, std::vector<uint32_t>& starts, uint32_t& reached);
    // The record of the page after a page, through its link or its end.
    PageRecord* known_next(PageRecord& record);
    // The page after the page at the offset, laid out when not known.
    PageRecord* next_page(uint32_t at);
    // A known page (cached or kept) that ends at a and starts before it.
    PageRecord* page_ending_at(uint32_t a);
    // The largest known page start below a (the first page's at least);
    // shown_only passes over the pages that searches stored and nobody was
    // shown.
    uint32_t nearest_start_below(uint32_t a, bool shown_only = false) const;
    // The line starts of the page of a record after its own start, in
    // order; false when the page could not be laid out.
    bool line_starts(PageRecord& record, std::vector<uint32_t>& lines);
    // The page of the record ends at a from now on.
    void stop_page_at(PageRecord& record, uint32_t a);
    // The characters of the text runs before end that lie at or after stop
    // go (the runs measured again); style: the font in force at the start.
    void trim_runs_at(
        ContentFlow& flow, const FlowCursor& end, const TextStyle& style, uint32_t stop);
    // The font a style's text is measured in.
    FontSpec measured_font(const TextStyle& style) const;
    // after is the page that follows before: each finds the other.
    void link_pages(PageRecord& before, PageRecord& after);
    // The page after a page that ends at its stop offset, linked to it.
    PageRecord* page_after_stop(PageRecord& record);
    // The record of a start, cached, kept or made for it (no resync).
    PageRecord* record_for_start(uint32_t offset, int32_t page_number);
    // A kept record goes back into the cache (it stays where it is).
    PageRecord* promote(PageRecord* record);
    // Into the cache; the least recently used record leaves it for the
    // kept ones when it is full.
    void cache_record(std::unique_ptr<PageRecord> record);
    // A record leaving the cache: kept as a resume record.
    void keep_record(std::unique_ptr<PageRecord> record);
    // The kept record that starts at the offset, or null.
    PageRecord* kept_starting_at(uint32_t offset) const;
    // The replay's state at its point, kept for later replays.
    void add_replay_point(const PageRecord& record, uint32_t offset);
    // The nearest state a replay to the offset can start from.
    const PageRecord& replay_base(uint32_t offset) const;
    void forget_kept();
    // What the pages' sizes follow: the columns, the base size and face of
    // the text, the line spacing and the view's initial font.
    struct LayoutShape {
        Rect columns[MAX_COLUMNS];
        uint8_t column_count = 0;
        int8_t size_adjustment = 0;
        uint8_t default_face = 0;
        int32_t line_spacing = 0;
        FontSpec font;
        bool operator==(const LayoutShape&) const = default;
    };
    LayoutShape layout_shape() const;
    // The numbers of pages laid out in another shape are no numbers of
    // this one: every page but the first is numbered again as a page
    // reached by a jump is (the estimate, and paging on from it).
    void forget_page_numbers();
    // Forgets where the pages ended and which page follows which: a
    // page laid out in another view or font ends elsewhere. Called on
    // every invalidation, changed or not: the next move lays its page out
    // anyway, and the first Page Up finds the page before again.
    void forget_page_ends();
    // Kept records and replay points thinned to their bounds; called where
    // a move begins, when no caller holds a record.
    void trim_resume_records();
    bool lay_out_into(LaidOutPage& page, PageRecord& record, bool navigation, PageRecord** stored);
    bool read_view_state(ByteStream& stream, PageRecord& record, bool& has_state);
    // Whether a saved page number can be that of the saved offset.
    bool plausible_page_number(const PagePosition& position) const;
    // The table items of a record restored inside a table.
    bool rebuild_table_state(PageRecord& record);
    // The record at the position becomes current (go_to_offset).
    bool show_located(PagePosition& position, bool resync);
    // scroll_to_line with a page before the current one.
    bool scroll_back_to_line(int32_t pixels, int selector);
    bool finish_move(uint32_t offset);
    // finish_move onto the last page found by go_to_page (-1).
    bool finish_last_page_move(uint32_t offset);
    bool fail_move();
    void set_last_page(const PageRecord& record);

    MeasuringWidget* m_widget = nullptr;
    TextMeasure* m_measure = nullptr;
    uint32_t m_measure_depth = 0;
    LayoutFormatter m_layout;
    SharedWStringPool m_run_texts;
    Rect m_view;
    Rect m_column_rects[MAX_COLUMNS];
    uint8_t m_column_count = 1;
    uint8_t m_columns_set = 1;
    bool m_newspaper_columns = false;
    Margins m_margins;
    Margins m_set_margins;
    uint32_t m_margin_mode = MARGINS_NONE;
    int32_t m_left_strip = 0;
    uint32_t m_current_offset = 0;
    int32_t m_document_id = -1;
    // The remembered focus of the current page.
    int32_t m_focused_item = -1;
    ActiveItemView* m_item_view = nullptr;
    bool m_focus_ordered = false;
    ContentDocument* m_document = nullptr;
    CartStore* m_cart = nullptr;
    BookAnnotationFile* m_annotations = nullptr;
    PageRecord m_first;
    bool m_first_valid = false;
    bool m_read_head_information = true;
    int32_t m_page_count = -1;
    uint32_t m_last_page_start = 0;
    // The highest page number shown and that page's start: the count is
    // never below it, and the last page comes after it.
    int32_t m_top_number = 0;
    uint32_t m_top_start = 0;
    StyleContext m_styles;
    std::vector<std::unique_ptr<PageRecord>> m_records;
    // Resume records that left the cache, and the states that replays
    // left behind, each in offset order.
    std::vector<std::unique_ptr<PageRecord>> m_kept;
    std::vector<std::unique_ptr<PageRecord>> m_replay_points;
    // The starts of pages that searches for the page ending at an offset
    // stored and nobody was shown, in order.
    std::vector<uint32_t> m_search_starts;
    // Where the pages cut short end, by their starts: a page laid out again
    // after its record left the cache ends there too, so that paging on
    // from it meets the page that going back came from.
    std::map<uint32_t, uint32_t> m_page_stops;
    // Set while a page is made for an offset that no page has to start at
    // (the point a search for the page ending at an offset begins at, the
    // estimate of a page number): an offset inside a word then starts the
    // page after the word, not at the rest of it.
    bool m_whole_words = false;
    uint32_t m_clock = 0;
    // The shape the page numbers were counted in.
    LayoutShape m_numbered_shape;
    LaidOutPage m_pages[2];
    FrameListener m_quiet_listener;
    FrameListener* m_listener = &m_quiet_listener;
    StartError m_error = StartError::NONE;
    WeakRefList m_weak_refs;
};

// The formatter of a book: rules and identifier come from the book.
class BookFormatter : public PageFormatter {
public:
    explicit BookFormatter(const BookFileReader& book)
        : m_book(book)
    {
    }
    bool show_horizontal_rules() override;
    int32_t document_identifier() override;

private:
    const BookFileReader& m_book;
};

} // namespace quil
