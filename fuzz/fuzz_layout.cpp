// Fuzz target: arbitrary bytes as book markup, read by the content document
// to the end (within a bound on calls proportional to the text), sought and
// rewound to offsets taken from the input, its state saved and restored, an
// arbitrary state block restored, read again with every token through the
// token tables (the same tokens must come, also after a rewind), and a phrase searched both ways
// with the markup scanner (the same finds with and without its passing over
// of text) and the plain scanner; then the text is laid into columns
// (fixed metrics, a width and a height taken from the input) to its end,
// within a bound on columns proportional to the text.
//
// Input: byte 0 picks the window size and the document's flags, bytes 1-2
// the length of a state block that follows; the rest is the text (a byte
// from 0xF0 up takes the next byte with it as one UTF-16 unit, so every
// range of characters appears).
#include "core/containers/byte_stream.h"
#include "fuzz/fuzz_text_input.h"
#include "layout/document_scanner.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/token_dump.h"
#include "layout/text_measure.h"
#include "layout/tools/column_layout.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quil;

// Reads to the end; aborts when the stream does not end within the bound.
void read_to_end(HtmlContentDocument& doc, size_t characters)
{
    const size_t bound = 16 * characters + 4096;
    for (size_t calls = 0;; ++calls) {
        if (calls > bound)
            std::abort(); // a hang: every call must move the stream on
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            return;
        if (doc.open_count() > HtmlContentDocument::MAX_OPEN_ELEMENTS
            || doc.attribute_count() > HtmlContentDocument::MAX_ATTRIBUTES)
            std::abort();
        if (kind == CONTENT_TEXT && doc.token_text().length() > characters)
            std::abort();
        if (calls % 64 == 0)
            doc.release_buffers();
    }
}

// The finds both ways, as offsets.
std::vector<uint32_t> search(
    DocumentScanner& scanner, const SharedWString& phrase, bool fold, bool whole)
{
    std::vector<uint32_t> finds;
    for (int32_t start : {FIND_FROM_START, FIND_FROM_END}) {
        int32_t mode = start;
        uint32_t from = 0;
        uint32_t to = UINT32_MAX;
        uint32_t end = 0;
        for (int n = 0; n < 64 && scanner.find(phrase, from, to, end, fold, whole, mode); ++n) {
            finds.push_back(mode == FIND_FORWARD ? from : to);
            finds.push_back(end);
            if (mode == FIND_FORWARD) {
                if (end <= from)
                    break;
                from = end;
            }
        }
        finds.push_back(UINT32_MAX);
    }
    return finds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quil::fuzz::TextInput in;
    if (!quil::fuzz::split_text_input(data, size, in))
        return 0;
    const uint8_t flags = in.flags;
    const uint8_t* block = in.block;
    const size_t block_length = in.block_length;
    const std::u16string& text = in.text;
    const uint32_t windows[4] = {4096, 1, 7, 64};
    test::MemorySource source(text, windows[flags & 3], (flags & 4) != 0);
    {
        HtmlContentDocument doc;
        doc.set_inline_tables_only((flags & 8) != 0);
        doc.set_nested_table_guard((flags & 16) != 0);
        doc.attach(&source, 0);
        doc.seek(0, false);
        read_to_end(doc, text.size());

        // Seek into the middle with resynchronisation, save there, rewind.
        const uint32_t length = source.text_length();
        uint32_t middle = length ? (uint32_t(flags) * 2654435761u) % length : 0;
        if (doc.seek(middle, true)) {
            for (int i = 0; i < 8 && doc.next_token() != CONTENT_END; ++i) { }
            ByteStream saved;
            if (!doc.save_state(saved))
                std::abort();
            doc.rewind_to(middle / 2);
            read_to_end(doc, text.size());
            saved.set_cursor(0);
            if (!doc.restore_state(saved))
                std::abort(); // a block of its own making is always taken back
            read_to_end(doc, text.size());
        }

        // An arbitrary block: taken or refused, never trusted.
        ByteStream arbitrary;
        arbitrary.write(block, uint32_t(block_length));
        arbitrary.set_cursor(0);
        if (doc.restore_state(arbitrary))
            read_to_end(doc, text.size());
    }
    {
        // Tokens read straight from a window are those of the token tables.
        std::vector<std::string> tokens[2];
        for (bool whole : {false, true}) {
            test::MemorySource again(text, windows[flags & 3], (flags & 4) != 0);
            HtmlContentDocument doc;
            doc.set_inline_tables_only((flags & 8) != 0);
            doc.set_nested_table_guard((flags & 16) != 0);
            doc.set_window_reader(whole);
            doc.attach(&again, 0);
            doc.seek(0, false);
            tokens[whole] = test::token_dump(doc, 16 * text.size() + 4096);
            // And after a rewind from amid the text, replaying up to where
            // it stood.
            const uint32_t length = again.text_length();
            const uint32_t stop = length ? (uint32_t(flags) * 40503u) % length : 0;
            doc.seek(0, false);
            while (doc.next_token() != CONTENT_END) {
                uint32_t at = 0;
                doc.current_offset(at);
                if (at >= stop)
                    break;
            }
            doc.rewind_to(stop / 2);
            tokens[whole].push_back("rewound");
            for (std::string& token : test::token_dump(doc, 16 * text.size() + 4096))
                tokens[whole].push_back(std::move(token));
        }
        if (tokens[0] != tokens[1])
            std::abort();
    }
    {
        // A phrase from the text itself, so that searches find something.
        std::u16string p = text.substr(text.size() / 3, 1 + flags % 5);
        SharedWString phrase(p.data(), uint32_t(p.size()));
        MarkupScanner markup;
        markup.attach(&source);
        MarkupScanner reading;
        reading.attach(&source);
        reading.set_skipping(false);
        if (search(markup, phrase, (flags & 32) != 0, (flags & 64) != 0)
            != search(reading, phrase, (flags & 32) != 0, (flags & 64) != 0))
            std::abort(); // passing over text must not change what is found
        PlainScanner plain;
        plain.attach(&source);
        search(plain, phrase, (flags & 32) != 0, (flags & 64) != 0);
    }
    {
        // Every column takes at least one line, and a line at least one
        // item, so the columns are bounded by the text.
        FixedMeasure measure;
        const int32_t width = 1 + int32_t(flags) * 3;
        const int32_t height = 1 + int32_t(flags >> 4) * 40;
        const uint32_t bound = 4 * uint32_t(text.size()) + 64;
        std::vector<ColumnLine> lines;
        uint32_t columns = 0;
        std::string error;
        if (!lay_out_column(source, measure, width, height, bound, lines, columns, error)
            && columns >= bound)
            std::abort(); // the layout did not come to the end of the text
    }
    if (source.outstanding() != 0)
        std::abort(); // every window is given back
    return 0;
}
