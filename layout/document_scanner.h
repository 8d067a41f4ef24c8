// DocumentScanner: the reader's Find command straight over a document
// source's text, without laying anything out: a phrase forward or backward,
// optionally whole words only and ignoring case, answered with the offsets
// of the match. A markup scanner reads the text with the word tokens (tags
// skipped, character references decoded) for sources of markup; a plain
// scanner reads the characters as they are for the others.
//
// The text is streamed window by window with constant memory. A scanner runs
// on the thread that calls it; the progress listener is its only way to be
// interrupted.
#pragma once

#include "bookfile/document_source.h"
#include "core/chars/shared_wstring.h"
#include "layout/buffered_source.h"
#include "layout/phrase_matcher.h"
#include "layout/text_source.h"

#include <cstdint>
#include <vector>

namespace quil {

class ScanProgress {
public:
    virtual ~ScanProgress() = default;
    // The distance scanned so far; false stops the search.
    virtual bool keep_going(uint32_t distance) = 0;
};

// Search directions of find; each call of modes 0 and 3 turns them into the
// modes that continue the search.
enum FindMode : int32_t {
    FIND_FROM_START = 0,
    FIND_BACKWARD = 1, // backward from the to offset
    FIND_FORWARD = 2, // forward from the from offset
    FIND_FROM_END = 3,
};

class DocumentScanner {
public:
    DocumentScanner() = default;
    DocumentScanner(const DocumentScanner&) = delete;
    DocumentScanner& operator=(const DocumentScanner&) = delete;
    virtual ~DocumentScanner();

    virtual void attach(DocumentSource* source);
    // The first match in [from, to); cancelled tells a stop by the listener
    // (or a window that cannot be loaded) from a search that found nothing.
    virtual bool find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to,
        uint32_t& match_end, uint32_t& match_start, bool fold_case, bool whole_words,
        bool& cancelled)
        = 0;

    // A FindMode search. Forward, a match sets from to its start; backward,
    // to becomes its start and from its end (so that mode 1 goes on before
    // it). match_end is the match's end either way.
    bool find(const SharedWString& phrase, uint32_t& from, uint32_t& to, uint32_t& match_end,
        bool fold_case, bool whole_words, int32_t& mode);
    // Set after the last find that stopped: by the listener or a window that
    // could not be loaded.
    bool cancelled() const { return m_cancelled; }

    void set_progress(ScanProgress* progress) { m_progress = progress; }

protected:
    // Where a forward pass from a window's start may begin reading.
    virtual uint32_t pass_start(uint32_t window_start) { return window_start; }
    bool keep_going(uint32_t distance) { return !m_progress || m_progress->keep_going(distance); }

    DocumentSource* m_source = nullptr;
    ScanProgress* m_progress = nullptr;

private:
    // Holds the window that holds the offset (the one searched before it
    // is given back when a third comes); its start.
    bool hold_window(uint32_t offset, uint32_t& start);
    void release_windows();
    bool find_backward(const SharedWString& phrase, uint32_t before, uint32_t& match_start,
        uint32_t& match_end, bool fold_case, bool whole_words);

    TextBlock m_last;
    TextBlock m_before;
    bool m_has_last = false;
    bool m_has_before = false;
    bool m_cancelled = false;
};

class PlainScanner : public DocumentScanner {
public:
    void attach(DocumentSource* source) override;
    bool find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to, uint32_t& match_end,
        uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled) override;

private:
    BufferedSource m_buffers;
    PhraseMatcher m_matcher;
    // Offsets of the last characters of the window before the current one,
    // for matches that begin there.
    std::vector<uint32_t> m_tail;
};

// The markup scanner reads the text token by token only near places where a
// match can begin: between them it passes over the window's characters on
// its own (tags to their end, words and white space that cannot begin the
// phrase), with the same finds and offsets as reading every token.
class MarkupScanner : public DocumentScanner {
public:
    MarkupScanner();
    void attach(DocumentSource* source) override;
    bool find_in_range(const SharedWString& phrase, uint32_t from, uint32_t to, uint32_t& match_end,
        uint32_t& match_start, bool fold_case, bool whole_words, bool& cancelled) override;

    // Off: every token is read (the reference the passing over is checked
    // against).
    void set_skipping(bool on) { m_skipping = on; }

protected:
    // A window may start inside a tag or a word: reading begins where the
    // markup can be read again.
    uint32_t pass_start(uint32_t window_start) override;

private:
    enum SkipResult {
        SKIP_FOUND, // a match read straight from the window
        SKIP_STOPPED, // at a place that the tokens must read
        SKIP_AT_END, // at the to offset, between tokens
        SKIP_FINISH_WORD, // at the to offset inside a word that began before it
        SKIP_CANCELLED,
    };
    // Starts the matcher, again for the phrase searched last.
    bool prepare(const SharedWString& phrase, bool fold_case, bool whole_words);
    struct SkipMatch {
        uint32_t start = 0;
        uint32_t end = 0;
    };
    // Passes over text from the read position (between tokens) up to a
    // place where a match may begin, or answers a match found there.
    // failed: with whole words, whether the matcher stands failed there
    // (in: at the read position).
    SkipResult skip_text(
        uint32_t from, uint32_t to, bool whole_words, bool& failed, SkipMatch& found);
    // How many of the window's count characters from the read position
    // come before the to offset.
    uint32_t characters_before(uint32_t to, uint32_t count) const;
    // A reference at chars[i] whose text (as met before) begins nothing:
    // where it ends, whether it feeds anything and whether the last
    // character it feeds is a boundary.
    bool reference_passes(const char16_t* chars, uint32_t i, uint32_t count, uint32_t& end,
        bool& feeds, bool& last_boundary) const;
    // What the tokens fed for a reference, by its text as written.
    struct ReferenceVerdict {
        uint64_t key = 0;
        uint32_t length = 0; // 0: empty
        bool may_begin = false;
        bool feeds = false;
        bool last_boundary = false;
    };
    ReferenceVerdict* verdict_slot(const char16_t* chars, uint32_t length, uint64_t& key) const;
    const ReferenceVerdict* verdict_of(const char16_t* chars, uint32_t length) const;
    void remember_reference(
        const char16_t* written, uint32_t length, const char16_t* fed, uint32_t fed_length);
    // Letter kinds, those of wide units (a search each) kept as met.
    unsigned letter_kind(char16_t c) const
    {
        if (c < 0x100)
            return char_letter_kind(c);
        KindSlot& slot = m_kinds[c % KIND_SLOTS];
        if (!slot.known || slot.unit != c)
            slot = KindSlot {c, uint8_t(char_letter_kind(c)), true};
        return slot.kind;
    }
    bool boundary(char16_t c) const
    {
        const unsigned kind = letter_kind(c);
        return kind == KIND_PUNCTUATION || kind == KIND_SPACE;
    }
    bool is_stop(char16_t c) const { return c < 128 ? m_stops[c] : may_begin_wide(c); }
    bool may_begin_wide(char16_t c) const
    {
        for (uint32_t k = 0; k < m_wide_count; ++k)
            if (m_wide_begins[k] == c)
                return true;
        return m_wide_many && m_matcher.may_begin(c);
    }

    TextSource m_text;
    SharedWString m_space;
    SharedWString m_reference;
    PhraseMatcher m_matcher;
    bool m_skipping = true;
    // The phrase the matcher was started for, and how.
    SharedWString m_prepared;
    bool m_prepared_fold = false;
    bool m_prepared_whole = false;
    // The units from U+0080 that may begin the phrase (all of them, or
    // m_wide_many), for the phrase's first character m_wide_first.
    static constexpr uint32_t WIDE_BEGINS = 4;
    char16_t m_wide_begins[WIDE_BEGINS] = {};
    uint32_t m_wide_count = 0;
    bool m_wide_many = false;
    bool m_wide_known = false;
    bool m_wide_fold = false;
    char16_t m_wide_first = 0;
    // The ASCII units the passing over stops at.
    bool m_stops[128] = {};
    // The same with the wide ones as units to look for (all wide units with
    // m_keys_high); none usable when there are too many.
    static constexpr uint32_t MAX_KEYS = 8;
    char16_t m_keys[MAX_KEYS] = {};
    uint32_t m_key_count = 0;
    bool m_keys_usable = false;
    bool m_keys_high = false;
    struct KindSlot {
        char16_t unit = 0;
        uint8_t kind = 0;
        bool known = false;
    };
    static constexpr uint32_t KIND_SLOTS = 32;
    mutable KindSlot m_kinds[KIND_SLOTS];
    // References met lately with the phrase prepared (a book uses a few
    // again and again).
    static constexpr uint32_t VERDICT_BITS = 4;
    mutable ReferenceVerdict m_verdicts[1u << VERDICT_BITS];
};

// The layout engine's maker of document scanners (the page documents' hook):
// a markup scanner for sources of markup, a plain one for the others,
// attached to the source; none when out of memory. The caller owns it.
DocumentScanner* make_document_scanner(bool markup, DocumentSource* source);

} // namespace quil
