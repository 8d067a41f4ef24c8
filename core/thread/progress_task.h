// Progress tasks: a tree of ProgressTask nodes through which long
// operations report their progress. Each node has steps and a weight in
// its parent; the tree computes the overall fraction and, for timed tasks,
// an estimate of the remaining time. The root owns the lock every report
// takes, the cancelled flag every report returns, the current task and the
// listener operations (a window overrides them).
//
// Listener calls: progress and change notices go out after the lock is
// released, on the reporting thread; messages and status texts are handed
// over while the lock is held, so the listener must not wait there for
// another thread that reports to the same tree.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/thread/locks.h"
#include "core/time/file_time.h"

#include <cstdint>

namespace quil {

class ProgressRoot;

inline constexpr uint32_t PROGRESS_TIMED = 1; // start time kept, estimates made
inline constexpr uint32_t PROGRESS_NOT_CURRENT = 2; // never becomes the current task
inline constexpr uint32_t PROGRESS_NOT_ESTIMATED = 4; // left out of the parent's estimate

inline constexpr int32_t PROGRESS_IDLE = 0;
inline constexpr int32_t PROGRESS_RUNNING = 1;
inline constexpr int32_t PROGRESS_DONE = 2;

// The clock of the estimates (tests put a fake one in; null restores).
using ProgressClock = FileTime (*)();
void set_progress_clock(ProgressClock clock);

class ProgressTask {
public:
    explicit ProgressTask(uint32_t flags = 0);
    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;
    virtual ~ProgressTask();

    ProgressTask* add_child(uint32_t steps, double weight, uint32_t flags);
    void remove_child(ProgressTask* child);
    void set_total(uint32_t steps);
    void set_weight(double weight);
    void sum_child_weights();

    // These return the cancelled flag.
    bool set_done(uint32_t n);
    bool add_done(uint32_t n);
    bool finish();

    void post_message(int32_t kind, const String& text);
    void post_status(int32_t text_id);

    bool is_cancelled() const;
    void cancel();

    void steps(uint32_t* done, uint32_t* total) const;
    uint32_t child_count() const;
    ProgressTask* child_at(uint32_t i) const;
    ProgressTask* parent() const { return m_parent; }

    double fraction();
    // The fraction, and the estimated remaining seconds (-1 when unknown).
    double fraction_and_remaining(double* seconds);

    void reset(bool delete_children);
    void clear_links();

    ProgressRoot* root() const;
    int32_t state() const { return m_state; }
    uint32_t flags() const { return m_flags; }
    double weight() const { return m_weight; }
    double elapsed() const { return m_elapsed; }

protected:
    bool lock_tree() const;
    void unlock_tree() const;

private:
    friend class ProgressRoot;
    void begin_locked(FileTime now);
    void finish_locked(FileTime now);
    void reset_locked(bool delete_children, FileTime now);
    double fraction_locked();
    double estimate_locked(FileTime now, double& remaining);
    double seconds_since_start(FileTime now) const;
    void changed();
    void progressed();

    ProgressTask* m_parent = nullptr;
    GrowArray<ProgressTask*>* m_children = nullptr;
    FileTime m_start;
    double m_elapsed = 0;
    uint32_t m_total = 1;
    uint32_t m_done = 0;
    double m_weight = 1.0;
    int32_t m_state = PROGRESS_IDLE;
    uint32_t m_flags = 0;
};

class ProgressRoot : public ProgressTask {
public:
    // Without a shared lock the root makes (and owns) its own mutex.
    explicit ProgressRoot(uint32_t flags = 0, Mutex* shared_lock = nullptr);
    ~ProgressRoot() override;

    virtual void on_status(ProgressTask* task, int32_t text_id) { }
    virtual void on_message(ProgressTask* task, int32_t kind, const String& text) { }
    virtual void on_progress(ProgressTask* task) { }
    virtual void on_changed(ProgressTask* task) { }

    void reset_all(bool delete_children);
    double current_fraction();
    ProgressTask* current() const { return m_current; }
    void reset_current() { m_current = nullptr; }

private:
    friend class ProgressTask;
    Mutex* m_lock = nullptr;
    bool m_owns_lock = false;
    bool m_cancelled = false;
    ProgressTask* m_current = nullptr;
};

// Formatters that replace the text of an output String.
class ProgressFormatter {
public:
    virtual ~ProgressFormatter() = default;
    virtual void format(String& out, int64_t x, int64_t y) = 0;
};

// done * 100 / total followed by "%" (0 when total is 0); x = total, y = done.
class PercentFormatter : public ProgressFormatter {
public:
    void format(String& out, int64_t total, int64_t done) override;
};

// "Pg. " and the page number y. In a namespace of its own: the layout
// engine's page formatter has the name in the program's namespace, and two
// classes of one name would share one virtual table in a program.
namespace progress {
class PageFormatter : public ProgressFormatter {
public:
    void format(String& out, int64_t ignored, int64_t page) override;
};
} // namespace progress

// The duration y, " | ", the duration x; a duration reads mm:ss, -1 "N/A".
class TimeFormatter : public ProgressFormatter {
public:
    void format(String& out, int64_t x, int64_t y) override;
};

} // namespace quil
