// The words a content document hands to layout, as one UTF-16 text: each
// text token as it stands (white space inside a raw text token folded to
// one space), each white-space token as one space, tags and
// zero-width break opportunities as nothing. The content of the elements
// that the object builders skip with no host to make their objects (SCRIPT,
// STYLE, MAP, BUTTON and form controls) is skipped the same way, since no
// line shows it; before BODY no tag counts and the text is shown, as the
// block flow takes no tag before BODY.
#pragma once

#include <string>

namespace quil {
class DocumentSource;
}

namespace quil::test {

// Runs of spaces become one; none at the ends.
std::u16string content_words(DocumentSource& source);

} // namespace quil::test
