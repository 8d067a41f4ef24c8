// The status block that String, GrowArray and many other objects begin with.
// Operations do not throw: they record an error code (the last one wins
// unless recording is locked) or a condition word, and callers test the block
// once after a sequence of operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil {

// Error codes (recorded unless errors are locked).
inline constexpr int32_t ERR_NO_MEMORY = 3; // a buffer could not be allocated
inline constexpr int32_t ERR_NULL_SOURCE = 4; // null bytes with a length, or truncated data
inline constexpr int32_t ERR_UNIT_KIND = 5; // the text lacks the unit kind the operation needs
inline constexpr int32_t ERR_CODE_PAGE = 6; // code page not supported, or a conversion failed
inline constexpr int32_t ERR_READ = 7; // a file could not be opened or read whole
inline constexpr int32_t ERR_POSITION = 8; // bad position (also a number that does not fit)
inline constexpr int32_t ERR_ANSI_FALLBACK = 10; // converted with the system ANSI code page instead
inline constexpr int32_t ERR_CODE_PAGE_MISMATCH = 11; // bytes of another code page appended
inline constexpr int32_t ERR_ARRAY_MEMORY = 14; // an array could not grow

// Condition words (always recorded, even with errors locked).
inline constexpr int32_t COND_END_OF_TEXT = 2;
inline constexpr int32_t COND_LOSSY = 3;
inline constexpr int32_t COND_STACK_EMPTY = 5;

class ErrorState {
public:
    // Records code unless errors are locked. The message-argument ids are
    // accepted for the callers' sake but not stored.
    void set_error(int32_t code, int32_t arg1 = -1, int32_t arg2 = -1, int32_t arg3 = -1)
    {
        (void)arg1;
        (void)arg2;
        (void)arg3;
        if (!m_errors_locked)
            m_error = code;
    }
    void set_condition(int32_t condition) { m_condition = condition; }
    void set_warning(int32_t warning) { m_warning = warning; }

    void lock_errors() { m_errors_locked = 1; }
    void unlock_errors() { m_errors_locked = 0; }
    bool errors_locked() const { return m_errors_locked != 0; }

    bool ok() const { return m_error == 0; }
    int32_t error() const { return m_error; }
    int32_t condition() const { return m_condition; }
    int32_t warning() const { return m_warning; }

    // Clears the error code and the condition word (not the warning, not the lock).
    void clear()
    {
        m_error = 0;
        m_condition = 0;
    }
    void clear_condition() { m_condition = 0; }

    ErrorState& status() { return *this; }
    const ErrorState& status() const { return *this; }

private:
    uint8_t m_errors_locked = 0;
    int32_t m_error = 0;
    int32_t m_condition = 0;
    int32_t m_warning = 0;
};

// Test hook for the out-of-memory paths: when a hook is set, every buffer
// allocation of String and GrowArray asks it first and fails when it returns
// true. Null (the default) means allocations are never refused.
using AllocFailHook = bool (*)(size_t bytes);
void set_alloc_fail_hook(AllocFailHook hook);
bool alloc_refused(size_t bytes);

} // namespace quil
