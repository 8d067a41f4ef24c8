// The timer object that gives pages setTimeout and setInterval. It runs on a
// timer service (the window's timer table; a fake clock in tests) and asks its
// script host to run the code text when a timer fires.
#pragma once

#include <cstdint>
#include <vector>

#include "script/script_value.h"

namespace quil {

// What the timer object needs of a window's timer table.
class ScriptTimerService {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void fire(int32_t id) = 0;
    };
    virtual ~ScriptTimerService() = default;
    // True when a timer was started; writes its id.
    virtual bool start_once(int32_t delay_ms, Callback& callback, int32_t& id) = 0;
    virtual bool start_repeating(int32_t interval_ms, Callback& callback, int32_t& id) = 0;
    virtual void stop(int32_t id) = 0;
};

// The page's run-text operation: true when the script ran without error.
class ScriptTimerHost {
public:
    virtual ~ScriptTimerHost() = default;
    virtual bool run_text(const ScriptText& code) = 0;
};

struct ScriptTimerEntry {
    int32_t id;
    int32_t one_shot;
    ScriptText code;
};

class ScriptTimerObject : public ScriptObject, public ScriptTimerService::Callback {
public:
    ScriptTimerObject() = default;
    ~ScriptTimerObject() override;

    void bind(ScriptTimerService* service, ScriptTimerHost* host);
    void remove(int32_t id, bool one_shot);
    void fire(int32_t id) override;
    size_t pending() const { return m_entries.size(); }
    // Stops every timer (a page that goes takes its timers with it).
    void stop_all();

    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;

private:
    ScriptTimerService* m_service = nullptr;
    ScriptTimerHost* m_host = nullptr;
    std::vector<ScriptTimerEntry> m_entries;
    // Set when this object goes while a timer's code runs.
    bool* m_ended = nullptr;
};

} // namespace quil
