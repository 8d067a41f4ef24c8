// Fuzz target: arbitrary bytes as the saved open-element stack of a page
// view (kept in annotation files, so outside input). A block that restores
// must give a stack whose styles were resolved from its records, walk both
// ways, answer its look-ups within its records, save to the same words and
// pop to empty; a block that does not restore must leave the stack empty.
#include "core/containers/byte_stream.h"
#include "layout/style_stack.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace quil;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void walk(StyleStack& stack)
{
    uint32_t records = stack.record_count();
    uint32_t s = 0, n = 0;
    if (records) {
        do
            ++n;
        while (stack.next_record(s, s) && n <= records);
    }
    check(n == records);
    ElementCursor cursor(stack);
    for (uint32_t i = 0; i < records; ++i) {
        int32_t start = stack.record_from_top(i);
        check(start >= 0 && uint32_t(start) < stack.word_count());
        check(stack.from_top(i) != nullptr);
        cursor.set_record(start);
        SharedWString text;
        uint32_t value;
        for (uint16_t id : {5, 51, 53, 97, 98, 109, 133})
            if (cursor.find_text_attribute(id, text))
                check(text.length() <= 0xFFFFFF);
        (void)cursor.find_value_attribute(51, value);
        check(stack.find_tag(stack.tag_id_at(uint32_t(start)), true) >= 0);
    }
    check(stack.from_top(records) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ByteStream in;
    if (size)
        in.write(data, uint32_t(size));
    in.set_cursor(0);
    StyleContext context;
    StyleStack stack;
    if (!stack.deserialize(in, context)) {
        check(stack.record_count() == 0 && stack.word_count() == 0 && stack.string_count() == 0);
        return 0;
    }
    walk(stack);
    ByteStream out;
    check(stack.serialize(out));
    out.set_cursor(0);
    StyleStack again;
    check(again.deserialize(out, context));
    check(again.word_count() == stack.word_count());
    for (uint32_t i = 0; i < stack.word_count(); ++i)
        check(again.word_at(i) == stack.word_at(i));
    while (stack.record_count())
        stack.pop_element();
    check(stack.word_count() == 0 && stack.string_count() == 0);
    return 0;
}
