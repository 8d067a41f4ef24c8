// Heap texts in posted messages, and the table of the copies in flight that
// the takers check every pointer against.
#include "shell/posted_strings.h"

#include "platform/loop/event_loop.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace quil {

namespace {

enum class CopyKind { TEXT, LIST };

// The copies in flight, owned by the table until taken: a message that is
// never delivered (its window went first, or the program ends with it in
// the queue) leaves its copy here, freed when the table goes.
struct CopiesInFlight : std::unordered_map<uintptr_t, CopyKind> {
    ~CopiesInFlight()
    {
        for (const auto& [word, kind] : *this) {
            if (kind == CopyKind::TEXT)
                delete reinterpret_cast<String*>(word);
            else
                delete reinterpret_cast<StringArray*>(word);
        }
    }
};

std::mutex g_mutex;
CopiesInFlight& in_flight()
{
    static CopiesInFlight copies;
    return copies;
}

uintptr_t enter(void* copy, CopyKind kind)
{
    if (!copy)
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    in_flight().emplace(reinterpret_cast<uintptr_t>(copy), kind);
    return reinterpret_cast<uintptr_t>(copy);
}

uintptr_t copy_text(const String& text)
{
    return enter(new (std::nothrow) String(text), CopyKind::TEXT);
}

// The copy behind a word of a message, out of the table; null when the
// word names no copy of that kind in flight.
template <class T> T* claim_copy(uintptr_t word, CopyKind kind)
{
    if (!word)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = in_flight().find(word);
    if (it == in_flight().end() || it->second != kind)
        return nullptr;
    in_flight().erase(it);
    return reinterpret_cast<T*>(word);
}

void drop_text(uintptr_t word)
{
    delete claim_copy<String>(word, CopyKind::TEXT);
}

void take_text(uintptr_t word, String& out)
{
    String* copy = claim_copy<String>(word, CopyKind::TEXT);
    out = copy ? *copy : String(u"");
    out.select_all();
    delete copy;
}

} // namespace

bool post_string(
    platform::WindowHandle window, uint32_t message, const String& text, intptr_t value)
{
    uintptr_t copy = copy_text(text);
    if (!copy)
        return false;
    if (platform::post_message(window, message, copy, value))
        return true;
    drop_text(copy);
    return false;
}

bool post_two_strings(
    platform::WindowHandle window, uint32_t message, const String& first, const String& second)
{
    uintptr_t one = copy_text(first);
    uintptr_t two = copy_text(second);
    if (one && two && platform::post_message(window, message, one, intptr_t(two)))
        return true;
    drop_text(one);
    drop_text(two);
    return false;
}

bool post_string_list(
    platform::WindowHandle window, uint32_t message, const StringArray& list, intptr_t value)
{
    auto* list_copy = new (std::nothrow) StringArray();
    if (!list_copy)
        return false;
    for (uint32_t i = 0; i < list.count(); ++i)
        list_copy->append(list.at(i));
    uintptr_t copy = enter(list_copy, CopyKind::LIST);
    if (platform::post_message(window, message, copy, value))
        return true;
    delete claim_copy<StringArray>(copy, CopyKind::LIST);
    return false;
}

void take_posted_string(uintptr_t heap, String& out)
{
    take_text(heap, out);
}

void take_two_posted_strings(
    uintptr_t first, intptr_t second, String& out_first, String& out_second)
{
    take_text(first, out_first);
    take_text(uintptr_t(second), out_second);
}

void take_posted_string_list(uintptr_t heap, intptr_t value, StringArray& out, intptr_t& value_out)
{
    out.reset(0);
    StringArray* copy = claim_copy<StringArray>(heap, CopyKind::LIST);
    if (copy)
        for (uint32_t i = 0; i < copy->count(); ++i)
            out.append(copy->at(i));
    delete copy;
    value_out = value;
}

uint32_t posted_copies_in_flight()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return uint32_t(in_flight().size());
}

} // namespace quil
