// ReaderContext: what the book reader asks of its owner (the reader
// controller): message boxes, notices and the wait message shown while slow
// media load.
#pragma once

#include <cstdint>

namespace quil {

class String;

class ReaderContext {
public:
    virtual ~ReaderContext() = default;
    virtual bool message_box(int32_t string_id, bool question) = 0;
    virtual bool show_message(const String& text, bool question) = 0;
    virtual bool message_box_with_text(int32_t string_id, const String& text) = 0;
    // A message that asks nothing, shown without waiting: the book tells
    // through it what it finds while its text is read for a page.
    virtual void show_notice(int32_t string_id) = 0;
    virtual void show_wait(int32_t string_id) = 0;
    virtual void hide_wait() = 0;
};

} // namespace quil
