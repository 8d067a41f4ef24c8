// ScriptText: the UTF-16 text type of script values, names and pooled strings.
// TEMPORARY STAND-IN: the core library's shared wide string is not in the tree
// yet; this minimal counted, shareable window on UTF-16 characters stands in
// for it and is to be replaced by it once it lands. Copies and substrings share
// the buffer; windows on constant characters (atom names) own nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quil {

class ScriptText {
public:
    ScriptText() = default;
    ScriptText(std::u16string_view s) { assign(s.data(), int32_t(s.size())); }
    ScriptText(const char16_t* s, int32_t n) { assign(s, n); }
    static ScriptText from_ascii(std::string_view s)
    {
        std::u16string u(s.begin(), s.end());
        return ScriptText(u);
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
        auto b = std::make_shared<std::u16string>(s, size_t(n));
        m_data = b->data();
        m_size = n;
        m_buffer = std::move(b);
    }
    void clear()
    {
        m_buffer.reset();
        m_data = nullptr;
        m_size = 0;
    }
    void append(std::u16string_view s)
    {
        if (s.empty()) return;
        std::u16string u;
        u.reserve(size_t(m_size) + s.size());
        u.append(view());
        u.append(s);
        assign(u.data(), int32_t(u.size()));
    }

    bool operator==(const ScriptText& o) const { return view() == o.view(); }
    bool operator==(std::u16string_view o) const { return view() == o; }
    // Code-unit order; a shorter text that is a prefix of the other first.
    int compare(const ScriptText& o) const { return view().compare(o.view()); }

private:
    std::shared_ptr<std::u16string> m_buffer;
    const char16_t* m_data = nullptr;
    int32_t m_size = 0;
};

} // namespace quil
