// Loading a book template.
#include "services/news/book_template.h"

#include "core/files/string_file.h"
#include "core/text/code_page.h"

namespace quil {

void BookTemplate::load(const String& path)
{
    String text;
    load_text_file(text, path);
    if (!text.ok()) {
        set_error(TEMPLATE_ERR_UNREADABLE);
        return;
    }
    if (text.code_page() == CODEPAGE_UNKNOWN) {
        MarkupDocument probe;
        probe.set_parse_mode(PARSE_XSL_ENCODING);
        (void)probe.parse(text);
        if (probe.condition() == MARKUP_COND_NO_ENCODING) {
            probe.reset();
            probe.status().clear();
            probe.set_parse_mode(PARSE_HTML_HEAD_CHARSET);
            text.set_cursor(NO_POSITION, 1);
            (void)probe.parse(text);
            // Bytes without any declared encoding are read as the system's
            // ANSI page: taking them as UTF-16 units would garble every
            // character.
            if (probe.condition() == MARKUP_COND_NO_ENCODING)
                text.set_code_page(system_ansi_code_page());
        }
    }
    text.set_cursor(NO_POSITION, 1);
    set_parse_mode(PARSE_XSL_TEMPLATE);
    (void)parse(text);
    compile_attribute_paths();
}

} // namespace quil
