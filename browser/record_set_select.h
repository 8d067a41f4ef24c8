// RecordSetSelect: the SELECT control of page forms.
#pragma once

#include "browser/element_script_object.h"

#include <cstdint>
#include <vector>

namespace quil {

// A list of options; scripts read "value" and read and set
// "selectedIndex".
class RecordSetSelect : public ElementScriptObject {
public:
    struct Option {
        SharedWString label;
        SharedWString value;
    };
    RecordSetSelect(int32_t visible_rows, int32_t width);
    ~RecordSetSelect() override;
    [[nodiscard]] bool add_option(const SharedWString& label, const SharedWString& value);
    // Selects an option by its position; false when there is none.
    bool select(uint32_t index);
    int32_t selected() const { return m_selected; }
    uint32_t option_count() const { return uint32_t(m_options.size()); }
    const Option& option(uint32_t i) const { return m_options[i]; }
    int32_t visible_rows() const { return m_visible_rows; }
    int32_t width() const { return m_width; }

    // The selected label in a box.
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing& out) override;
    void set_rectangle(const Rect& r, Colour, uint32_t) override { set_rect(r); }
    bool is_control() override { return true; }

    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    bool is_successful() override { return enabled() && m_selected >= 0; }
    bool submission_value(int32_t, SharedWString& out) override;
    bool is_persistent() override { return true; }
    void set_read_only(bool) override { }
    // Selects the first option of that value; an unknown value changes
    // nothing.
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override;

private:
    int32_t width_in_chars() const;

    std::vector<Option> m_options;
    int32_t m_selected = -1;
    int32_t m_visible_rows;
    int32_t m_width;
};

} // namespace quil
