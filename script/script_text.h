// ScriptText: the UTF-16 text type of script values, names and pooled
// strings: the core shared wide string (copies and substrings share the
// buffer; counts are plain integers, texts belong to one thread; windows on
// constant characters own nothing) with the signed sizes and views the
// engine works with.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "core/chars/shared_wstring.h"

namespace quil {

class ScriptText : public SharedWString {
public:
    ScriptText() = default;
    ScriptText(const SharedWString& s)
        : SharedWString(s)
    {
    }
    ScriptText(SharedWString&& s) noexcept
        : SharedWString(std::move(s))
    {
    }
    ScriptText(std::u16string_view s) { assign(s.data(), int32_t(s.size())); }
    ScriptText(const char16_t* s, int32_t n) { assign(s, n); }
    ScriptText(const ScriptText&) = default;
    ScriptText(ScriptText&&) noexcept = default;
    ScriptText& operator=(const ScriptText&) = default;
    ScriptText& operator=(ScriptText&&) noexcept = default;

    static ScriptText from_ascii(std::string_view s)
    {
        ScriptText t;
        char16_t* d = t.allocate(int32_t(s.size()));
        for (size_t i = 0; i < s.size(); ++i)
            d[i] = char16_t(uint8_t(s[i]));
        return t;
    }
    // A window on constant characters, without copying.
    static ScriptText external(const char16_t* s, int32_t n)
    {
        ScriptText t;
        if (n > 0 && !t.attach_external(s, uint32_t(n)))
            throw std::bad_alloc();
        return t;
    }

    const char16_t* data() const { return chars() ? chars() : u""; }
    int32_t size() const { return int32_t(length()); }
    bool empty() const { return length() == 0; }
    char16_t operator[](int32_t i) const { return data()[i]; }
    std::u16string_view view() const { return std::u16string_view(data(), length()); }
    std::u16string str() const { return std::u16string(view()); }

    ScriptText substr(int32_t start, int32_t count) const
    {
        int32_t n = size();
        if (start < 0)
            start = 0;
        if (start > n)
            start = n;
        if (count < 0 || count > n - start)
            count = n - start;
        ScriptText t;
        t.assign_substring(*this, uint32_t(start), uint32_t(count));
        return t;
    }

    void assign(const char16_t* s, int32_t n)
    {
        ScriptText t;
        if (n > 0)
            std::char_traits<char16_t>::copy(t.allocate(n), s, size_t(n));
        *this = std::move(t);
    }
    void clear() { release(); }
    void append(std::u16string_view s)
    {
        if (!s.empty())
            *this = concat(view(), s);
    }
    // Concatenation into one new buffer.
    static ScriptText concat(std::u16string_view a, std::u16string_view b)
    {
        ScriptText t;
        char16_t* d = t.allocate(int32_t(a.size() + b.size()));
        if (d) {
            std::char_traits<char16_t>::copy(d, a.data(), a.size());
            std::char_traits<char16_t>::copy(d + a.size(), b.data(), b.size());
        }
        return t;
    }

    bool operator==(const ScriptText& o) const { return view() == o.view(); }
    bool operator==(std::u16string_view o) const { return view() == o; }
    // Code-unit order; a shorter text that is a prefix of the other first.
    int compare(const ScriptText& o) const { return view().compare(o.view()); }

private:
    // A private buffer of n units (null for n <= 0); memory failure throws,
    // as every other allocation of the engine does.
    char16_t* allocate(int32_t n)
    {
        release();
        if (n <= 0)
            return nullptr;
        char16_t* out = nullptr;
        if (!write_span(out, 0, uint32_t(n)))
            throw std::bad_alloc();
        return out;
    }
};

} // namespace quil
