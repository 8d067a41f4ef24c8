// The helpers that the extraction script's interpreter, the grabber's run
// loop and the book builder share: loading a subscription's script with its
// encoding and user agent, the scope rule, loop set-up, the text-window
// operations behind "goto", "goto-top", "goto-scope" and "erase", the
// positioning on a fragment, the feed image, the placement of copied nodes
// in a page document, section pages, and the writing of finished pages as
// the item's data files.
//
// Scripts and pages are outside input: numbers read from scripts saturate,
// walks over trees keep their own stacks, and a user agent that would add
// header lines is refused. Everything runs on the update thread.
//
// Result senses: the three text-window operations with markers and
// feed_image_url return true on FAILURE, as their callers expect.
#pragma once

#include "core/text/string.h"
#include "core/text/text_scanner.h"
#include "markup/markup_document.h"
#include "services/news/fetch_job.h"

#include <cstdint>

namespace quil {

class GrabberChannel;
class NewsGrabber;

// Errors and conditions on the channel's script document.
inline constexpr int32_t SCRIPT_ERR_NO_PAGE_MEMORY = 66;
inline constexpr int32_t SCRIPT_ERR_UNREADABLE = 67;
inline constexpr int32_t SCRIPT_ERR_LAST_LINK_SLOT = 68;
inline constexpr int32_t SCRIPT_ERR_NO_BEGIN = 72;
inline constexpr int32_t SCRIPT_ERR_NO_END = 73;
inline constexpr int32_t SCRIPT_ERR_NO_BREAK = 75;
inline constexpr int32_t SCRIPT_ERR_NO_BLOCKS = 76;
inline constexpr int32_t SCRIPT_ERR_FROM = 77;
inline constexpr int32_t SCRIPT_ERR_MAX = 78;
inline constexpr int32_t SCRIPT_ERR_SAVE = 81;
inline constexpr int32_t SCRIPT_COND_NO_FRAGMENT = 37;
// The script's user agent holds a control character: refused, the
// channel keeps the default.
inline constexpr int32_t SCRIPT_COND_BAD_USER_AGENT = 99;

// The interpreter's window over the page text.
using TextWindow = ScanPosition;

// Loads the .enews file into the channel's script and takes its user agent.
void load_script(GrabberChannel& channel, const String& path);
// Settles a fetched page's encoding after the parser's probe: any status
// but 0 gives the system ANSI code page (12 also condition 42 on the
// grabber); the text is then converted to UTF-16.
void apply_encoding_status(NewsGrabber* grabber, int32_t status, String& text);

bool is_scope_element(const MarkupDocument& script, uint32_t node);
uint32_t scope_root(const MarkupDocument& script, uint32_t node);
// The node's action attribute (case ignored); false when it has none.
bool action_text(const MarkupDocument& script, uint32_t node, String& out);
// Whether the node's action words hold one of the names (case ignored).
bool has_action(
    const MarkupDocument& script, uint32_t node, std::initializer_list<const char16_t*> names);
// The text of the first descendant element of that name (decoded).
bool script_child_text(
    const MarkupDocument& script, uint32_t element, const char16_t* name, String& out);
// The first blank-delimited word of a text.
String first_word(const String& text);
// A number of leading decimal digits, saturating at INT32_MAX; false when
// the text starts with no digit.
bool leading_number(const String& text, int32_t& out);
// Whether searches of the element are case-sensitive (case-sens present
// and not "no").
bool is_case_sensitive(const MarkupDocument& script, uint32_t element);

// The break element of an iterate (NO_NODE and error 75 when none); from
// and max as the loop's attributes give them (errors 77 and 78).
uint32_t loop_setup(MarkupDocument& script, uint32_t loop, int32_t& from, int32_t& max);

bool goto_marker(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element);
void goto_top(TextScanner& text, TextWindow& window);
bool goto_scope(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element);
bool erase_range(MarkupDocument& script, TextScanner& text, TextWindow& window, uint32_t element);

void seek_fragment(GrabberChannel& channel, TextScanner& text, const String& fragment);
bool feed_image_url(TextScanner& text, String& url);

uint32_t place_output_node(MarkupDocument& page, uint32_t previous_script_node,
    uint32_t script_node, uint32_t output_node, const MarkupDocument& script);

void start_section_page(GrabberChannel& channel, uint32_t section, ScriptContext& context);
void skip_section_page(GrabberChannel& channel);
void add_pending(GrabberChannel& channel, int32_t page);
void remove_pending(GrabberChannel& channel, int32_t page);
// Writes every page that has a document and no pending job (data.xml for
// page 0, data<n-1>.xml for page n) and deletes its document.
void write_finished_pages(GrabberChannel& channel);
bool is_ready(const GrabberChannel& channel);
// The data file name of a page in the item folder.
String data_file_name(const String& folder, int32_t page);

} // namespace quil
