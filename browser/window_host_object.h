// WindowHostObject: the script object behind a page's global scope and the
// `window`, `navigator` and `device` names. It answers a fixed set of
// built-in members (numeric constants, the conversion functions, URI
// coding, environment and screen queries, database access) and keeps every
// other name as an ordinary property of its PropertyObject part.
//
// Member references it makes use their index as a scope: -1 the global
// scope, 25 `window`, 43 `navigator`, 44 `device`, and from 318 up an
// ordinary property (its PropertyObject index plus 318). Each page frame is
// one; the frame's view binding answers the document-level objects first
// and hands the rest here. User-interface thread only.
#pragma once

#include "core/base/counted.h"
#include "database/select_language.h"
#include "script/property_object.h"

#include <cstdint>
#include <string_view>

namespace quil {

class ObjectDatabase;
class OebLink;
class PageDocument;

// What the window object asks of the frame it belongs to (the page frame
// answers it; tests give a frame of their own).
class WindowHostFrame {
public:
    // The document on show; none when the frame shows nothing.
    virtual PageDocument* current_document() = 0;
    // How queries of the page open the other books they name.
    virtual QueryServices query_services() { return {}; }
    // The current document's manager opens the object database of a link;
    // none when it cannot.
    virtual Ref<ObjectDatabase> open_object_database(const OebLink& link) = 0;

protected:
    virtual ~WindowHostFrame() = default;
};

// Scopes of the index field of the object's member references.
constexpr int32_t WINDOW_SCOPE_GLOBAL = -1;
constexpr int32_t WINDOW_SCOPE_WINDOW = 25;
constexpr int32_t WINDOW_SCOPE_NAVIGATOR = 43;
constexpr int32_t WINDOW_SCOPE_DEVICE = 44;
constexpr int32_t WINDOW_PROPERTY_BASE = 318;

// The version text scripts read as navigator.appVersion.
inline constexpr char16_t WINDOW_APP_VERSION[] = u"5.0 build 524(Win32)";

// The environment variables device.getenv shows a page: the user's
// language and time zone, nothing that names the user, their folders or
// any secret. Every other name reads as unset.
bool script_environment_allowed(std::u16string_view name);

// The language tag of a language identifier: its own, else (with no
// sub-language bits) that of the primary language with sub-language 1,
// else "neutral".
ScriptText window_language_tag(uint16_t language_id);

class WindowHostObject : public PropertyObject {
public:
    // frame may be null (no document: the database members fail).
    explicit WindowHostObject(WindowHostFrame* frame);
    // The heap forgets the object before its members go.
    ~WindowHostObject() override;

    void set_frame(WindowHostFrame* frame) { m_frame = frame; }
    WindowHostFrame* frame() const { return m_frame; }

    int32_t object_kind() const override { return SOK_SCOPE; }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& member_at(ScriptStatus& st, int32_t n, MemberRef& ref, ScriptText& name) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    bool query_flag(uint32_t) override { return false; }

private:
    ScriptStatus& call_device(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& call_global(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& sql_execute(
        ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& open_database(
        ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& uri_coding(
        ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result);

    WindowHostFrame* m_frame;
};

} // namespace quil
