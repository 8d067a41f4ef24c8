// Fuzz target: arbitrary bytes as book markup read the way a page lays its
// forms out: each FORM start makes or finds its form from the element, each
// control element inside one is made into a control (lists read their
// options to their end tag), every control element is asked again as a
// second layout would, every control takes state texts cut from the input
// (and text fields keys), and then each form submits, resets and has its
// state saved; the saved block must read back. Nothing may crash or hang: the
// document is read within a bound proportional to the text.
//
// Input: each byte is one UTF-16 unit, except that a byte from 0xF0 up
// takes the next byte with it as one unit.
#include "browser/forms.h"
#include "browser/tests/form_layout.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quil;

// Submissions open nothing; scripts never run.
struct Page : FormPage {
    uint32_t opened = 0;
    bool run_script(ScriptObject*, const SharedWString&, SharedWString&) override { return false; }
    void run_control_script(
        ElementScriptObject&, int32_t, const SharedWString&, const Point&) override
    {
    }
    bool open_link(const SharedWString&) override
    {
        ++opened;
        return true;
    }
    // Every query fails: the select keeps its empty option list.
    int32_t run_select_query(const SharedWString&, Ref<EntryList>& out) override
    {
        out = nullptr;
        return SS_SQL_SYNTAX;
    }
};

// One layout of the page's forms; the controls made go to kept.
void lay_out(
    const std::u16string& text, FormRegistry& registry, std::vector<Ref<ElementScriptObject>>& kept)
{
    test::MemorySource source(text);
    HtmlContentDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    // Every call must move the document on.
    if (!test::lay_out_forms(doc, registry, 1, 16 * text.size() + 4096, kept))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xF0 && i + 1 < size) {
            text.push_back(char16_t((data[i] & 0x0F) << 8 | data[i + 1]));
            ++i;
        } else {
            text.push_back(char16_t(data[i]));
        }
    }
    Page page;
    FormRegistry registry;
    registry.set_window_context(&page);
    std::vector<Ref<ElementScriptObject>> first, second;
    lay_out(text, registry, first);
    // The page laid out again finds the controls it made.
    lay_out(text, registry, second);
    // State texts of any length and content, cut from the input, go to
    // every control, and keys to the text fields (no window: they measure
    // without one).
    for (size_t k = 0; k < first.size(); ++k) {
        ElementScriptObject& control = *first[k];
        const size_t from = (k * 7) % (text.size() + 1);
        const size_t length = std::min<size_t>(text.size() - from, k % 64);
        const SharedWString state(text.data() + from, uint32_t(length));
        (void)control.restore_state(state);
        SharedWString back;
        (void)control.save_state(back);
        (void)check_state_from_text(state);
        bool record_set = false;
        int32_t index = 0;
        SharedWString value;
        (void)parse_select_state(state, record_set, index, value);
        if (auto* field = dynamic_cast<TextField*>(&control)) {
            for (size_t j = from; j < from + length; ++j) {
                const uint32_t codes[] = {KEY_CHAR, KEY_LEFT, KEY_RIGHT | KEY_SHIFT, KEY_BACKSPACE,
                    KEY_DELETE, KEY_HOME | KEY_SHIFT, KEY_END, KEY_SPACE};
                (void)field->key(KeyEvent {codes[text[j] % 8], text[j]});
            }
        }
    }
    for (uint32_t i = 0; i < registry.form_count(); ++i) {
        PageForm& form = registry.form(i);
        (void)form.submit();
        form.reset();
        if (!form.is_unchanged())
            std::abort(); // a reset form holds its initial values
    }
    // The first layout's controls go, as when the page is turned.
    first.clear();
    ByteStream block;
    if (registry.save_states(block, false)) {
        block.set_cursor(0);
        FormRegistry back;
        if (!back.load_states(block))
            std::abort();
    }
    return 0;
}
