// Fuzz target: arbitrary bytes as plain text, read by the plain-text content
// document to the end (within a bound on calls proportional to the text),
// every token checked against the word limit, its state saved after every
// few tokens and taken back by a second reader that must give the same
// tokens, and an arbitrary state block taken or refused.
//
// Input: byte 0 picks the window size and whether characters above U+007F
// count two offsets, bytes 1-2 the length of a state block that follows;
// the rest is the text (a byte from 0xF0 up takes the next byte with it as
// one UTF-16 unit).
#include "core/containers/byte_stream.h"
#include "fuzz/fuzz_text_input.h"
#include "layout/plain_text_document.h"
#include "layout/tests/memory_source.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quil;

// The longest token text: a run of blanks with tabs, each tab at most a
// tab stop of spaces.
constexpr uint32_t LONGEST_TOKEN = uint32_t(WORD_LIMIT) * PlainTextDocument::TAB_STOP;

struct Token {
    int32_t kind;
    std::u16string text;
    bool operator==(const Token&) const = default;
};

std::vector<Token> read_to_end(PlainTextDocument& doc, size_t characters)
{
    std::vector<Token> out;
    const size_t bound = 4 * characters + 16;
    for (size_t calls = 0;; ++calls) {
        if (calls > bound)
            std::abort(); // a hang: every call must move the stream on
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            return out;
        Token t {kind, {}};
        if (kind == CONTENT_TEXT) {
            const SharedWString& text = doc.token_text();
            if (text.length() == 0 || text.length() > LONGEST_TOKEN)
                std::abort();
            t.text.assign(text.chars(), text.length());
        }
        out.push_back(std::move(t));
        if (calls % 16 == 0)
            doc.release_buffers();
    }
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

    PlainTextDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    const std::vector<Token> all = read_to_end(doc, text.size());

    // A state saved after some tokens continues with the same tokens.
    const size_t step = all.size() / 4 + 1;
    for (size_t cut = 0; cut < all.size(); cut += step) {
        PlainTextDocument first;
        first.attach(&source, 0);
        first.seek(0, false);
        for (size_t n = 0; n < cut; ++n)
            first.next_token();
        ByteStream saved;
        if (!first.save_state(saved))
            std::abort();
        saved.set_cursor(0);
        PlainTextDocument second;
        second.attach(&source, 0);
        if (!second.restore_state(saved))
            std::abort(); // a block of its own making is always taken back
        const std::vector<Token> rest = read_to_end(second, text.size());
        if (rest != std::vector<Token>(all.begin() + long(cut), all.end()))
            std::abort();
    }

    // An arbitrary block: taken or refused, never trusted.
    ByteStream arbitrary;
    arbitrary.write(block, uint32_t(block_length));
    arbitrary.set_cursor(0);
    if (doc.restore_state(arbitrary))
        read_to_end(doc, text.size());
    return 0;
}
