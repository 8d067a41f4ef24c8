// What the forms share about their controls: the encodings of a form and
// the scripts its controls run when their page is shown. The controls are
// the classes of element_script_object.h, push_button.h, text_field.h,
// record_set_select.h and data_control.h. User-interface thread only.
#pragma once

#include "browser/element_script_object.h"
#include "layout/page_scripts.h"

#include <cstdint>

namespace quil {

// The encodings of a form (ENCTYPE).
enum FormEnctype : int32_t {
    FORM_ENCTYPE_XML = 0,
    FORM_ENCTYPE_URLENCODED = 1,
    FORM_ENCTYPE_MULTIPART = 2,
};

// The scripts form controls run when their page is shown: a control's
// script for the event the page names (EVENT_LOAD when it is shown);
// objects that are no form controls have none.
class FormPageScripts : public PageScriptSource {
public:
    bool page_script(ScriptObject& object, int32_t event, ScriptText& code) override;
};

} // namespace quil
