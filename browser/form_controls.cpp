// The scripts form controls run when their page is shown.
#include "browser/form_controls.h"

namespace quil {

bool FormPageScripts::page_script(ScriptObject& object, int32_t event, ScriptText& code)
{
    auto* control = dynamic_cast<ElementScriptObject*>(&object);
    if (!control || control->event_script(event).is_empty())
        return false;
    code = ScriptText(control->event_script(event));
    return true;
}

} // namespace quil
