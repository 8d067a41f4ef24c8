// ScriptText: the UTF-16 text type of script values, names and pooled strings.
// TEMPORARY STAND-IN: the core library's shared wide string is not used here
// yet; this minimal counted, shareable window on UTF-16 characters stands in
// for it until the engine is moved onto it. Copies and substrings share the
// buffer (counts are plain integers: texts belong to one thread); windows on
// constant characters (atom names) own nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace quil {

class ScriptText {
public:
    ScriptText() = default;
    ScriptText(std::u16string_view s) { assign(s.data(), int32_t(s.size())); }
    ScriptText(const char16_t* s, int32_t n) { assign(s, n); }
    ScriptText(const ScriptText& o) : m_buffer(o.m_buffer), m_data(o.m_data), m_size(o.m_size)
    {
        if (m_buffer) ++m_buffer->refs;
    }
    ScriptText(ScriptText&& o) noexcept : m_buffer(o.m_buffer), m_data(o.m_data), m_size(o.m_size)
    {
        o.m_buffer = nullptr;
        o.m_data = nullptr;
        o.m_size = 0;
    }
    ScriptText& operator=(const ScriptText& o)
    {
        if (this != &o) {
            if (o.m_buffer) ++o.m_buffer->refs;
            drop();
            m_buffer = o.m_buffer;
            m_data = o.m_data;
            m_size = o.m_size;
        }
        return *this;
    }
    ScriptText& operator=(ScriptText&& o) noexcept
    {
        if (this != &o) {
            drop();
            m_buffer = o.m_buffer;
            m_data = o.m_data;
            m_size = o.m_size;
            o.m_buffer = nullptr;
            o.m_data = nullptr;
            o.m_size = 0;
        }
        return *this;
    }
    ~ScriptText() { drop(); }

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
        t.m_data = s;
        t.m_size = n;
        return t;
    }

    const char16_t* data() const { return m_data ? m_data : u""; }
    int32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char16_t operator[](int32_t i) const { return m_data[i]; }
    std::u16string_view view() const { return std::u16string_view(data(), size_t(m_size)); }
    std::u16string str() const { return std::u16string(view()); }

    ScriptText substr(int32_t start, int32_t count) const
    {
        ScriptText t(*this);
        if (start < 0) start = 0;
        if (start > m_size) start = m_size;
        if (count < 0 || count > m_size - start) count = m_size - start;
        t.m_data = data() + start;
        t.m_size = count;
        return t;
    }

    void assign(const char16_t* s, int32_t n)
    {
        if (n <= 0) {
            clear();
            return;
        }
        ScriptText t;
        std::memcpy(t.allocate(n), s, size_t(n) * 2);
        *this = std::move(t);
    }
    void clear()
    {
        drop();
        m_buffer = nullptr;
        m_data = nullptr;
        m_size = 0;
    }
    void append(std::u16string_view s)
    {
        if (s.empty()) return;
        ScriptText t;
        char16_t* d = t.allocate(m_size + int32_t(s.size()));
        std::memcpy(d, data(), size_t(m_size) * 2);
        std::memcpy(d + m_size, s.data(), s.size() * 2);
        *this = std::move(t);
    }
    // Concatenation into one new buffer.
    static ScriptText concat(std::u16string_view a, std::u16string_view b)
    {
        ScriptText t;
        char16_t* d = t.allocate(int32_t(a.size() + b.size()));
        if (d) {
            std::memcpy(d, a.data(), a.size() * 2);
            std::memcpy(d + a.size(), b.data(), b.size() * 2);
        }
        return t;
    }

    bool operator==(const ScriptText& o) const { return view() == o.view(); }
    bool operator==(std::u16string_view o) const { return view() == o; }
    // Code-unit order; a shorter text that is a prefix of the other first.
    int compare(const ScriptText& o) const { return view().compare(o.view()); }

private:
    struct Buffer {
        uint32_t refs;
        char16_t chars[1];
    };
    char16_t* allocate(int32_t n)
    {
        drop();
        m_buffer = nullptr;
        m_data = nullptr;
        m_size = 0;
        if (n <= 0)
            return nullptr;
        void* mem = std::malloc(sizeof(Buffer) + size_t(n) * 2);
        if (!mem)
            throw std::bad_alloc();
        m_buffer = static_cast<Buffer*>(mem);
        m_buffer->refs = 1;
        m_data = m_buffer->chars;
        m_size = n;
        return m_buffer->chars;
    }
    void drop()
    {
        if (m_buffer && --m_buffer->refs == 0)
            std::free(m_buffer);
    }

    Buffer* m_buffer = nullptr;
    const char16_t* m_data = nullptr;
    int32_t m_size = 0;
};

} // namespace quil
