// Fuzz target for the state readers of page lists: the bytes are a list
// panel's state record (the "LIST" tag and three numbers) read into a list
// over rows of a known and of an unknown count, and, as UTF-16 text, a
// select's state text parsed and restored into selects of options. A
// refused record leaves the list as it was; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "browser/list_panel.h"
#include "browser/record_set_select.h"
#include "core/containers/byte_stream.h"

namespace {

using namespace quil;

// Rows 0 to n - 1; the count is told or not.
class Rows : public EntryList {
public:
    Rows(int32_t n, bool known)
        : m_n(n)
        , m_known(known)
    {
    }
    EntryPosition previous(EntryPosition p) override
    {
        if (p.at_end)
            return EntryPosition::at_row(m_n > 0 ? m_n - 1 : -1);
        return EntryPosition::at_row(p.at_start || p.row == 0 ? -1 : int32_t(p.row) - 1);
    }
    EntryPosition next(EntryPosition p) override
    {
        if (p.at_end)
            return p;
        const int64_t n = p.at_start ? 0 : int64_t(p.row) + 1;
        return EntryPosition::at_row(n < m_n ? int32_t(n) : -2);
    }
    void key_text(EntryPosition, SharedWString& out) override { out = SharedWString(u"row"); }
    void display_text(EntryPosition p, SharedWString& out) override { key_text(p, out); }
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition) override { return -1; }
    void short_id(EntryPosition, SharedWString& out) override { out = SharedWString(); }
    int32_t ordinal(EntryPosition p) override { return p.as_row(); }
    EntryPosition position_at(int32_t o) override
    {
        return EntryPosition::at_row(o >= 0 && o < m_n ? o : -2);
    }
    int32_t count() override { return m_known ? m_n : -1; }

private:
    int32_t m_n;
    bool m_known;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    for (bool known : {true, false}) {
        ListPanel panel(nullptr);
        panel.list().set_source(make_counted<Rows>(40, known));
        ByteStream in;
        in.write(data, uint32_t(size));
        in.set_cursor(0);
        const EntryPosition top = panel.list().top_position();
        const int32_t selected = panel.list().selected_row();
        if (!panel.load_state(in)) {
            // A refused record changes nothing and reads nothing.
            if (in.cursor() != 0 || panel.list().top_position().row != top.row
                || panel.list().selected_row() != selected)
                std::abort();
        } else {
            ByteStream out;
            panel.save_state(out);
            out.set_cursor(0);
            if (!panel.load_state(out))
                std::abort();
        }
    }
    // The same bytes as a select's state text.
    std::u16string text(size / 2, u' ');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    const SharedWString state(text.data(), uint32_t(text.size()));
    SelectState parsed;
    if (parse_select_state(state, parsed) && parsed.index < 0)
        std::abort();
    RecordSetSelect select;
    for (const char16_t* v : {u"a", u"b", u"c"})
        (void)select.add_option(SharedWString(v), SharedWString(v));
    select.select_option(1, true);
    if (!select.restore_state(state) && select.selected() != 1)
        std::abort();
    SharedWString saved;
    if (select.save_state(saved) && !select.restore_state(saved))
        std::abort();
    return 0;
}
