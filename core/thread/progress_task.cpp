// The progress-task tree, its estimates and the progress formatters.
#include "core/thread/progress_task.h"

#include <atomic>
#include <new>
#include <string>

namespace quil {

namespace {

// Atomic, so the clock can be exchanged while other threads report progress.
std::atomic<ProgressClock> g_clock {nullptr};

FileTime clock_now()
{
    ProgressClock c = g_clock.load();
    return c ? c() : FileTime::now();
}

void put_text(String& out, const std::u16string& s)
{
    out.status().clear();
    // The length is in bytes, two for each UTF-16 unit.
    out.set_raw(s.data(), uint32_t(s.size() * 2), UNIT_UTF16, CODEPAGE_UTF16);
}

// The sign is not counted in min_digits: with 2, 7 gives "07" and -5 gives "-05".
void put_number(std::u16string& s, int64_t v, int min_digits)
{
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0)
        s.push_back(u'-');
    for (int i = int(digits.size()); i < min_digits; ++i)
        s.push_back(u'0');
    for (char c : digits)
        s.push_back(char16_t(c));
}

// Minutes are not carried into hours: 3725 seconds read "62:05".
void put_duration(std::u16string& s, int64_t seconds)
{
    if (seconds < 0) {
        s += u"N/A";
        return;
    }
    put_number(s, seconds / 60, 2);
    s.push_back(u':');
    put_number(s, seconds % 60, 2);
}

} // namespace

void set_progress_clock(ProgressClock clock)
{
    g_clock.store(clock);
}

ProgressTask::ProgressTask(uint32_t flags)
    : m_flags(flags)
{
}

// A task owns its children, so deleting it deletes the whole subtree. No lock is taken: no other
// thread may still be using these tasks.
ProgressTask::~ProgressTask()
{
    if (m_children) {
        for (uint32_t i = 0; i < m_children->count(); ++i)
            delete m_children->at(i);
        delete m_children;
    }
}

// The topmost task may be a plain ProgressTask, as in a tree built without a root; the cast then
// gives null, which callers must expect.
ProgressRoot* ProgressTask::root() const
{
    const ProgressTask* t = this;
    while (t->m_parent)
        t = t->m_parent;
    return dynamic_cast<ProgressRoot*>(const_cast<ProgressTask*>(t));
}

// Callers touch the tree only on true and then pair the call with unlock_tree(). False means that
// the root has no mutex or that the wait failed, and the change is skipped.
bool ProgressTask::lock_tree() const
{
    ProgressRoot* r = root();
    if (!r || !r->m_lock)
        return r == nullptr; // a tree without a root has nothing to lock
    return r->m_lock->lock(-1);
}

void ProgressTask::unlock_tree() const
{
    ProgressRoot* r = root();
    if (r && r->m_lock)
        r->m_lock->unlock();
}

void ProgressTask::changed()
{
    if (ProgressRoot* r = root())
        r->on_changed(this);
}

void ProgressTask::progressed()
{
    if (ProgressRoot* r = root())
        r->on_progress(this);
}

namespace {

// True when 'task' is 'top' or lies below it.
bool within(const ProgressTask* top, const ProgressTask* task)
{
    for (const ProgressTask* t = task; t; t = t->parent())
        if (t == top)
            return true;
    return false;
}

// A task about to be deleted must not stay the root's current task.
void forget_current(ProgressRoot* r, const ProgressTask* gone, bool keep_top)
{
    if (!r || !r->current())
        return;
    // The current task may lie anywhere below the deleted one, hence the walk up its parents.
    // keep_top serves a reset that deletes only the children: the task itself survives and may
    // stay current.
    if (within(gone, r->current()) && !(keep_top && r->current() == gone))
        r->reset_current();
}

} // namespace

// The parent owns the returned task, which stays valid until it is removed, the parent is reset
// with deletion, or the parent is deleted. Null when the lock or memory could not be had.
ProgressTask* ProgressTask::add_child(uint32_t steps, double weight, uint32_t flags)
{
    ProgressTask* child = nullptr;
    if (lock_tree()) {
        // Once this list exists, the task's fraction comes from its children and no longer from
        // its own steps.
        if (!m_children)
            m_children = new (std::nothrow) GrowArray<ProgressTask*>;
        if (m_children)
            child = new (std::nothrow) ProgressTask(flags);
        if (child) {
            child->m_total = steps;
            child->m_weight = weight;
            child->m_parent = this;
            m_children->append(child);
            // The child did not get into the list, so it is deleted here; clearing the status lets
            // a later add_child() be judged on its own.
            if (!m_children->ok()) {
                m_children->status().clear();
                delete child;
                child = nullptr;
            }
        }
        unlock_tree();
    }
    changed();
    return child;
}

// Only direct children are found; for any other pointer nothing is deleted, though the change
// notice still goes out.
void ProgressTask::remove_child(ProgressTask* child)
{
    if (lock_tree()) {
        for (uint32_t i = 0; m_children && i < m_children->count(); ++i)
            if (m_children->at(i) == child) {
                // Must come before the delete, because it follows the parent links of tasks that
                // are about to go.
                forget_current(root(), child, false);
                m_children->remove(i);
                delete child;
                break;
            }
        unlock_tree();
    }
    changed();
}

void ProgressTask::set_total(uint32_t steps)
{
    if (lock_tree()) {
        // Setting the same total again sends no notice.
        bool same = m_total == steps;
        m_total = steps;
        unlock_tree();
        if (same)
            return;
    }
    changed();
}

void ProgressTask::set_weight(double weight)
{
    if (lock_tree()) {
        m_weight = weight;
        unlock_tree();
    }
    changed();
}

// Makes the task count in its parent as much as its children together: weights 2 and 3 give 5, no
// children give 0. Only one level is summed, so nested groups must be done from the bottom up.
void ProgressTask::sum_child_weights()
{
    if (lock_tree()) {
        double sum = 0;
        for (uint32_t i = 0; m_children && i < m_children->count(); ++i)
            sum += m_children->at(i)->m_weight;
        m_weight = sum;
        unlock_tree();
    }
    changed();
}

// The caller holds the lock. Only the first report after creation or a reset starts a task; later
// ones leave its start time alone, and a finished task is not set running again.
void ProgressTask::begin_locked(FileTime now)
{
    if (m_state != PROGRESS_IDLE)
        return;
    // estimate_locked() takes an idle task as 0 without looking at its children, so a parent must
    // run as soon as one child does.
    if (m_parent)
        m_parent->m_state = PROGRESS_RUNNING;
    m_state = PROGRESS_RUNNING;
    if (!(m_flags & PROGRESS_NOT_CURRENT))
        if (ProgressRoot* r = root())
            r->m_current = this;
    if (m_flags & PROGRESS_TIMED)
        m_start = now;
}

// n is the absolute count, where add_done() adds to it. It is not limited to the total, so callers
// must keep within it. Working loops should stop when the result is true.
bool ProgressTask::set_done(uint32_t n)
{
    if (lock_tree()) {
        begin_locked(clock_now());
        m_done = n;
        unlock_tree();
    }
    progressed();
    return is_cancelled();
}

bool ProgressTask::add_done(uint32_t n)
{
    if (lock_tree()) {
        begin_locked(clock_now());
        m_done += n;
        unlock_tree();
    }
    progressed();
    return is_cancelled();
}

// Finishing a task finishes everything below it, whatever state the children were in.
void ProgressTask::finish_locked(FileTime now)
{
    m_state = PROGRESS_DONE;
    m_done = m_total;
    for (uint32_t i = 0; m_children && i < m_children->count(); ++i)
        m_children->at(i)->finish_locked(now);
}

bool ProgressTask::finish()
{
    if (lock_tree()) {
        FileTime now = clock_now();
        // The parent's estimate later uses this as the time a finished child took.
        if (m_flags & PROGRESS_TIMED)
            m_elapsed = seconds_since_start(now);
        finish_locked(now);
        unlock_tree();
    }
    progressed();
    return is_cancelled();
}

void ProgressTask::post_message(int32_t kind, const String& text)
{
    ProgressRoot* r = root();
    if (!r)
        return;
    // The listener is called even when the lock was not obtained; the result only decides whether
    // to unlock.
    bool locked = lock_tree();
    r->on_message(this, kind, text);
    if (locked)
        unlock_tree();
}

void ProgressTask::post_status(int32_t text_id)
{
    ProgressRoot* r = root();
    if (!r)
        return;
    bool locked = lock_tree();
    r->on_status(this, text_id);
    if (locked)
        unlock_tree();
}

bool ProgressTask::is_cancelled() const
{
    ProgressRoot* r = root();
    return r && r->m_cancelled;
}

// Nothing is interrupted: the flag is shared by the whole tree, and work ends when its code sees
// the result of a report. reset_all() clears it.
void ProgressTask::cancel()
{
    if (ProgressRoot* r = root())
        r->m_cancelled = true;
}

// Both values are read under one lock, so they belong together. For a task with children, the done
// count is as fresh as the last fraction or estimate calculated for it. Either pointer may be
// null.
void ProgressTask::steps(uint32_t* done, uint32_t* total) const
{
    uint32_t d = 0, t = 0;
    if (lock_tree()) {
        d = m_done;
        t = m_total;
        unlock_tree();
    }
    if (done)
        *done = d;
    if (total)
        *total = t;
}

uint32_t ProgressTask::child_count() const
{
    uint32_t n = 0;
    if (lock_tree()) {
        n = m_children ? m_children->count() : 0;
        unlock_tree();
    }
    return n;
}

// Null when i is out of range. The lock is released on return, so the caller must make sure that
// nobody removes the child meanwhile.
ProgressTask* ProgressTask::child_at(uint32_t i) const
{
    ProgressTask* c = nullptr;
    if (lock_tree()) {
        if (m_children && i < m_children->count())
            c = m_children->at(i);
        unlock_tree();
    }
    return c;
}

double ProgressTask::seconds_since_start(FileTime now) const
{
    return now.seconds_between_real(m_start);
}

// The mean of the children's fractions by weight: weights 1 and 3 at 1.0 and 0.5 give 2.5 / 4 =
// 0.625. The task's own done count is then derived from it, 5 of 8 steps here.
double ProgressTask::fraction_locked()
{
    if (m_children) {
        double sum = 0, weights = 0;
        for (uint32_t i = 0; i < m_children->count(); ++i) {
            ProgressTask* c = m_children->at(i);
            sum += c->fraction_locked() * c->m_weight;
            weights += c->m_weight;
        }
        // An empty list or weights that sum to 0 give 0 rather than a division by zero.
        double f = weights != 0 ? sum / weights : 0;
        m_done = uint32_t(f * m_total);
        return f;
    }
    switch (m_state) {
    case PROGRESS_RUNNING:
        return m_total ? double(m_done) / m_total : 0;
    case PROGRESS_DONE:
        return 1;
    default:
        return 0;
    }
}

double ProgressTask::fraction()
{
    double f = 0;
    if (lock_tree()) {
        f = fraction_locked();
        unlock_tree();
    }
    return f;
}

// Every division is guarded: where the formula would divide by zero
// (no step done yet, no timed weight done), the estimate is unknown (-1).
double ProgressTask::estimate_locked(FileTime now, double& remaining)
{
    if (m_state == PROGRESS_IDLE) {
        remaining = -1;
        return 0;
    }
    if (m_state == PROGRESS_DONE) {
        remaining = 0;
        return 1;
    }
    const bool timed = (m_flags & PROGRESS_TIMED) != 0;
    if (!m_children) {
        double f = m_total ? double(m_done) / m_total : 0;
        remaining = -1;
        if (timed) {
            double t = seconds_since_start(now);
            // Below one second or without progress there is no usable speed. Otherwise the time so
            // far is extended: 10 seconds for a quarter gives 10 * 0.75 / 0.25 = 30 left.
            if (t >= 1 && f > 0)
                remaining = t * (1 - f) / f;
        }
        return f;
    }
    // W is the whole weight, D the part done, R the part left, and U the share of R without an
    // estimate. E sums the children's own estimates; T is the seconds spent by the children that
    // count, and P the weight they completed in that time.
    double W = 0, R = 0, U = 0, D = 0, E = 0, T = 0, P = 0;
    for (uint32_t i = 0; i < m_children->count(); ++i) {
        ProgressTask* c = m_children->at(i);
        double w = c->m_weight;
        W += w;
        // Only timed children that are not excluded help to measure the speed.
        bool counts = (c->m_flags & PROGRESS_TIMED) && !(c->m_flags & PROGRESS_NOT_ESTIMATED);
        if (c->m_state == PROGRESS_IDLE) {
            R += w;
            U += w;
        } else if (c->m_state == PROGRESS_RUNNING) {
            double e = 0;
            double f = c->estimate_locked(now, e);
            D += f * w;
            R += w * (1 - f);
            // A child without an estimate leaves its remaining weight to be priced at the measured
            // speed below; otherwise its seconds are taken as they are.
            if (e < 0)
                U += w * (1 - f);
            else
                E += e;
            if (counts) {
                T += c->seconds_since_start(now);
                P += f * w;
            }
        } else {
            D += w;
            if (counts) {
                T += c->m_elapsed;
                P += w;
            }
        }
    }
    double f = W != 0 ? D / W : 0;
    m_done = uint32_t(f * m_total);
    // Under a second of measured child time is too little, so the task's own elapsed time is used
    // if it is timed: D = 1 and R = 3 after 20 seconds give 60.
    if (T < 1) {
        remaining = timed && D > 0 ? R / D * seconds_since_start(now) : -1;
    } else if (U == 0) {
        // All remaining weight is covered by the children's estimates, which are added up as if
        // the children ran one after another.
        remaining = E;
    } else {
        // T / P is the seconds per unit of weight: T = 30, P = 2, U = 4 and E = 10 give 30 * 4 / 2
        // + 10 = 70.
        remaining = P > 0 ? T * U / P + E : -1;
    }
    return f;
}

double ProgressTask::fraction_and_remaining(double* seconds)
{
    double f = 0, remaining = -1;
    if (lock_tree()) {
        f = estimate_locked(clock_now(), remaining);
        unlock_tree();
    }
    if (seconds)
        *seconds = remaining;
    return f;
}

// The caller holds the lock. Total, weight and flags are kept; the children are either deleted or
// reset in the same way.
void ProgressTask::reset_locked(bool delete_children, FileTime now)
{
    m_done = 0;
    m_state = PROGRESS_IDLE;
    m_start = now;
    if (!m_children)
        return;
    if (delete_children) {
        // Done while the children still exist, since the check walks up from the current task.
        forget_current(root(), this, true);
        for (uint32_t i = 0; i < m_children->count(); ++i)
            delete m_children->at(i);
        delete m_children;
        m_children = nullptr;
    } else {
        for (uint32_t i = 0; i < m_children->count(); ++i)
            m_children->at(i)->reset_locked(false, now);
    }
}

// Unlike the other changes to the tree, a reset sends no notice to the listener.
void ProgressTask::reset(bool delete_children)
{
    if (lock_tree()) {
        reset_locked(delete_children, clock_now());
        unlock_tree();
    }
}

// Drops the links without deleting anything: the destructor no longer frees the children, so
// someone else must own them. Takes no lock.
void ProgressTask::clear_links()
{
    m_parent = nullptr;
    m_children = nullptr;
}

ProgressRoot::ProgressRoot(uint32_t flags, Mutex* shared_lock)
    : ProgressTask(flags)
{
    // A shared lock is only borrowed and must outlive the root.
    if (shared_lock) {
        m_lock = shared_lock;
        return;
    }
    m_lock = new (std::nothrow) Mutex;
    // If the allocation fails, m_lock stays null and lock_tree() reports false.
    if (m_lock) {
        m_owns_lock = true;
        m_lock->create(nullptr, nullptr);
    }
}

// This runs before the base destructor deletes the children, which works because that one takes no
// lock.
ProgressRoot::~ProgressRoot()
{
    if (m_owns_lock)
        delete m_lock;
}

void ProgressRoot::reset_all(bool delete_children)
{
    m_cancelled = false;
    // Cleared even if the current task survives the reset, which reset() alone would allow.
    m_current = nullptr;
    reset(delete_children);
}

double ProgressRoot::current_fraction()
{
    double f = 0;
    if (lock_tree()) {
        if (m_current)
            f = m_current->fraction_locked();
        unlock_tree();
    }
    return f;
}

void PercentFormatter::format(String& out, int64_t total, int64_t done)
{
    std::u16string s;
    // Multiplying before the integer division keeps the percentage; the rest is cut off, so 2 of 3
    // gives "66%".
    put_number(s, total ? done * 100 / total : 0, 1);
    s.push_back(u'%');
    put_text(out, s);
}

void progress::PageFormatter::format(String& out, int64_t, int64_t page)
{
    std::u16string s = u"Pg. ";
    put_number(s, page, 1);
    put_text(out, s);
}

void TimeFormatter::format(String& out, int64_t x, int64_t y)
{
    std::u16string s;
    // y is written first: x = 90 and y = 5 give "00:05 | 01:30".
    put_duration(s, y);
    s += u" | ";
    put_duration(s, x);
    put_text(out, s);
}

} // namespace quil
