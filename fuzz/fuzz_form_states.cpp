// Fuzz target for the form block a book's annotation file keeps for a page:
// the registry reads its states, each state is applied to a persistent form
// of its name, and what the forms then hold is written again and must read
// back. A damaged block leaves no kept states; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "browser/forms.h"
#include "core/containers/byte_stream.h"
#include "layout/element_source.h"
#include "markup/attribute_value.h"

using quil::ByteStream;
using quil::FormRegistry;
using quil::SharedWString;

namespace {

// A FORM element that says only QST:PERSISTENT="yes".
struct PersistentForm : quil::ElementSource {
    bool position_word(uint32_t& word) override
    {
        word = 0;
        return true;
    }
    uint16_t tag_id(bool& end_tag, bool& ignore) override
    {
        end_tag = ignore = false;
        return quil::FORM_ELEMENT_FORM;
    }
    uint32_t attribute_count() override { return 0; }
    bool attribute_at(uint32_t, uint16_t&, SharedWString&) override { return false; }
    bool find_text_attribute(uint16_t, SharedWString&) override { return false; }
    bool find_value_attribute(uint16_t id, uint32_t& word) override
    {
        word = 1;
        return id == quil::ATTR_PERSISTENT;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    ByteStream in;
    in.write(data, uint32_t(size));
    FormRegistry registry;
    if (!registry.load_states(in)) {
        if (registry.saved_state_count() != 0)
            std::abort();
        return 0;
    }
    // Each kept state goes to the first form made with its name.
    std::vector<SharedWString> names;
    for (uint32_t i = 0; i < registry.saved_state_count(); ++i)
        names.push_back(registry.saved_state_name(i));
    PersistentForm element;
    uint32_t position = 0;
    for (const SharedWString& name : names) {
        const uint32_t before = registry.saved_state_count();
        if (!registry.get_form_for_element(name, &element, position++, 1)
            || registry.saved_state_count() > before)
            std::abort();
    }
    ByteStream out;
    if (!registry.save_states(out, true))
        return 0;
    out.set_cursor(0);
    FormRegistry back;
    if (!back.load_states(out))
        std::abort();
    return 0;
}
