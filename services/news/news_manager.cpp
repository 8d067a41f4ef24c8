// The news manager: subscriptions loaded from the News folder, updates on
// the "NewsUpdate" thread through the news grabber, the book builder and
// the publisher, and the sync plan's eNews entries.
#include "services/news/news_manager.h"

#include "core/files/dir_walk.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/string_file.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/thread/progress_task.h"
#include "core/time/file_time.h"
#include "markup/markup_document.h"
#include "platform/sys/folders_sys.h"
#include "platform/sys/sync_objects.h"
#include "publish/compiler/ebook_layout.h"
#include "publish/publisher/publisher.h"
#include "services/library_model.h"
#include "services/news/grabber_script.h"
#include "services/news/news_book_builder.h"
#include "services/news/news_grabber.h"
#include "services/web_connector.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace quil {

namespace {

// Holds the manager's lock for one scope. Methods call each other while holding it: update_one
// takes it and then calls start_update, and add_subscription_file takes it before
// remove_subscription. The lock must therefore let the same thread in again. Taking it can fail,
// which held() reports.
class ManagerLock {
public:
    explicit ManagerLock(const NewsManager& manager)
        : m_manager(manager)
        , m_held(manager.lock())
    {
    }
    ~ManagerLock()
    {
        // A lock that was not obtained is not released, so lock and unlock stay in pairs.
        if (m_held)
            m_manager.unlock();
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
    bool held() const { return m_held; }

private:
    const NewsManager& m_manager;
    bool m_held;
};

// Cuts the extension only when the last dot lies after the last separator. "News/daily.enews"
// gives "News/daily", while "News.d/daily" comes back whole because its dot belongs to the folder.
std::u16string without_extension(const std::u16string& path)
{
    size_t dot = path.find_last_of(u'.');
    size_t slash = path.find_last_of(u"/\\");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// Both separators count, and a path that ends in one gives an empty name.
std::u16string file_name_of(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Folds only A to Z before comparing, so "Daily.ENEWS" equals "daily.enews" but an accented
// capital does not equal its small letter. Texts of different length are unequal without a look at
// their characters.
bool same_text_nocase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The decoded text of an element's texts, white space at the ends cut.
std::u16string element_text(const MarkupDocument& doc, uint32_t element)
{
    String text;
    if (element == NO_NODE || !doc.inner_text(element, text, CODEPAGE_UTF16, true))
        return {};
    std::u16string out = utf16_of(text);
    size_t a = out.find_first_not_of(u" \t\r\n");
    if (a == std::u16string::npos)
        return {};
    size_t b = out.find_last_not_of(u" \t\r\n");
    return out.substr(a, b - a + 1);
}

// NO_NODE stands for no match. element_text takes that value and returns an empty text, so load
// can chain the two without a test in between.
uint32_t first_descendant(const MarkupDocument& doc, uint32_t parent, const char* name)
{
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, true, parent, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), name))
            return n;
    return NO_NODE;
}

// Wildcards would widen the file operations to other names.
bool without_wildcards(const std::u16string& path)
{
    return path.find_first_of(u"*?") == std::u16string::npos;
}

// Turns 100-nanosecond units into whole days: 1,728,000,000,000 units past the epoch are 172,800
// seconds, or 2 days. Earlier times give 0, because the unsigned subtraction would otherwise wrap
// to a huge number.
int32_t days_since_1970(uint64_t file_time)
{
    if (file_time < UNIX_EPOCH_100NS)
        return 0;
    return int32_t((file_time - UNIX_EPOCH_100NS) / 10000000ull / 86400ull);
}

// The connector's and the grabber's codes in words.
std::u16string reason_of(int32_t code)
{
    switch (code) {
    case 118:
        return u"the address is not valid";
    case 119:
    case 123:
        return u"the server could not be reached or broke off";
    case 120:
        return u"the proxy asks for a password";
    case 121:
        return u"the answer could not be stored";
    case 124:
        return u"not found";
    case 125:
    case 126:
        return u"access refused";
    case 127:
    case 97:
        return u"stopped";
    case 128:
        return u"no answer in time";
    case GRAB_ERR_LOAD:
        return u"the subscription file is not a valid script";
    case GRAB_ERR_INCLUDE:
        return u"an included file is damaged";
    case GRAB_ERR_TARGET:
        return u"a download was named outside its folder";
    default:
        break;
    }
    // The digits are plain ASCII, so widening them character by character is exact. Code 93, which
    // has no words above, becomes "error 93".
    std::string n = std::to_string(code);
    return u"error " + std::u16string(n.begin(), n.end());
}

std::u16string builder_reason(int32_t code)
{
    switch (code) {
    case NEWS_BOOK_ERR_NO_TEMPLATE:
        return u"the subscription has no book template that loads";
    case NEWS_BOOK_ERR_RENDER:
        return u"the book template could not be rendered";
    case NEWS_BOOK_ERR_SAVE:
        return u"the book source could not be written";
    default:
        return reason_of(code);
    }
}

} // namespace

// ---- names ----

String news_data_path(const String& path, const char16_t* suffix)
{
    // "News/daily.enews" gives the folder "News/daily_data". With the suffix ".html" it gives
    // "News/daily_data/daily.html", a file inside that folder named after the subscription.
    std::u16string base = without_extension(utf16_of(path));
    std::u16string out = base + u"_data";
    if (suffix) {
        out.push_back(u'/');
        out += file_name_of(base);
        out += suffix;
    }
    String s = string_of(out);
    s.select_all();
    return s;
}

// Loading, compiling, removal and the lookup by book path rely on this one rule for where the book
// lies. If the rule changes, books already built are no longer found.
String news_book_path(const String& path)
{
    return news_data_path(path, u".prc");
}

// ---- subscriptions ----

NewsSubscription::NewsSubscription()
{
    (void)entry.set_kind(NEWS_BOOK_KIND);
}

// Path and book path are set before anything is parsed, so a subscription whose file is refused
// still knows where it lies. Items are appended and not cleared here; a caller that loads the same
// object again has to empty them first.
bool NewsSubscription::load(const String& file)
{
    path = file;
    (void)path.to_utf16();
    path.select_all();
    entry.set_path(news_book_path(path));
    (void)entry.set_kind(NEWS_BOOK_KIND);
    MarkupDocument doc;
    doc.set_target_code_page(CODEPAGE_UTF16);
    (void)doc.load_file(path, PARSE_XML);
    // A file cut short is refused with the damaged ones.
    if (!doc.ok() || doc.condition() == MARKUP_COND_OPEN_AT_END)
        return false;
    uint32_t config = doc.child_element(0, String(u"feedharbor-config"));
    uint32_t enews = config == NO_NODE ? NO_NODE : doc.child_element(config, String(u"enews"));
    if (enews == NO_NODE)
        return false;
    (void)entry.set_title(
        string_of(element_text(doc, first_descendant(doc, enews, "title"))), false);
    String attribute;
    name = String(u"");
    if (doc.get_attribute(enews, String(u"name"), attribute, true)) {
        name = attribute;
        (void)name.to_utf16();
        name.select_all();
    }
    // Without a name attribute the file name without its extension is the base of the database
    // name, so a subscription gets a key in either case.
    std::u16string book_name
        = name.is_empty() ? file_name_of(without_extension(utf16_of(path))) : utf16_of(name);
    std::string db = palm_database_name(string_of(book_name), 6);
    std::u16string key;
    // Each byte becomes one UTF-16 unit. The unsigned type matters: with a signed char, the byte
    // 0xE9 would widen to 0xFFE9 instead of 0x00E9.
    for (unsigned char c : db)
        key.push_back(char16_t(c));
    (void)entry.set_key(shared_of(key));
    if (doc.get_attribute(enews, String(u"file-size"), attribute, true)) {
        std::u16string digits = utf16_of(attribute);
        uint64_t size = 0;
        bool any = false;
        // Reads leading digits only, so "1200 KB" gives 1200 and a text without a leading digit
        // leaves the entry's size alone. Capping at 0xFFFFFFFF in each round also keeps the
        // multiplication by ten far from the 64-bit limit.
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9')
                break;
            any = true;
            size = std::min<uint64_t>(size * 10 + uint64_t(c - u'0'), 0xFFFFFFFFull);
        }
        if (any)
            (void)entry.set_file_size(uint32_t(size));
    }
    const MarkupNode& e = doc.node_unchecked(enews);
    // Only direct children of the enews element count as items. Their order is a contract: item k
    // is matched with page k + 1 in handle_event and with data file k + 1 in build_source.
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        uint32_t c = e.child(i);
        if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT
            || !doc.value_is(doc.node_unchecked(c), "enewsitem"))
            continue;
        NewsItem item;
        item.title = string_of(element_text(doc, first_descendant(doc, c, "title")));
        if (items.append(item) < 0)
            return false;
    }
    String book;
    (void)entry.get_path(book);
    (void)entry.refresh();
    // The date comes from the built book on disk. If the book has no readable file time, for
    // instance before the first update, no date is set here.
    uint64_t written = 0;
    if (get_file_time(book, written))
        (void)entry.set_publishing_date(days_since_1970(written));
    return true;
}

std::u16string NewsSubscription::outcome_text() const
{
    switch (outcome) {
    case NewsOutcome::none:
        return {};
    case NewsOutcome::updating:
        return u"Updating...";
    case NewsOutcome::cancelled:
        return u"Update stopped";
    case NewsOutcome::updated: {
        // empty_items is -1 from the start of an update until build_source has counted, so zero
        // and the unset value both read as plain "Updated".
        if (empty_items <= 0)
            return u"Updated";
        std::string n = std::to_string(empty_items);
        return u"Updated with " + std::u16string(n.begin(), n.end())
            + (empty_items == 1 ? u" empty item" : u" empty items");
    }
    case NewsOutcome::failed:
        break;
    }
    std::u16string text = u"Failed: ";
    // Only the first failure is shown, and failure_reason matters only when the list is empty.
    // Whatever is put at the front of failures therefore decides the text of the row.
    if (!failures.empty()) {
        text += utf16_of(failures.front().address) + u": " + utf16_of(failures.front().reason);
        return text;
    }
    return text + utf16_of(failure_reason);
}

// ---- the manager ----

NewsManager::NewsManager(NewsOwner* owner, NewsDevices* devices, LibraryModel* library)
    : NewsManager(owner, devices, library, String(u""), String(u""))
{
}

// An empty folder argument means the program's own News folder. If that cannot be found either,
// the manager starts with no subscriptions and add_subscription_file refuses every file.
NewsManager::NewsManager(NewsOwner* owner, NewsDevices* devices, LibraryModel* library,
    const String& news_folder_path, const String& sync_plan_path)
    : connection_state(&WebConnector::connection_state)
    , m_owner(owner)
    , m_devices(devices)
    , m_library(library)
    , m_news_folder(news_folder_path)
    , m_sync_plan_path(sync_plan_path)
{
    // Must exist before load_all, which takes the lock to fill the list.
    m_lock.create(nullptr, nullptr);
    if (m_news_folder.is_empty() && !quil::news_folder(m_news_folder))
        m_news_folder = String(u"");
    load_all();
}

void NewsManager::load_all()
{
    if (m_news_folder.is_empty())
        return;
    std::u16string folder = utf16_of(m_news_folder);
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder.push_back(u'/');
    StringArray paths;
    if (!list_files(string_of(folder + u"*.enews"), paths))
        return;
    if (m_library)
        (void)m_library->scan_pending_folders();
    ManagerLock guard(*this);
    if (!guard.held())
        return;
    // The result of load is ignored on purpose of the list: a file that does not parse still gets
    // a row, with its path set, and can be updated or removed like the others.
    for (uint32_t i = 0; i < paths.count(); ++i) {
        auto s = std::make_unique<NewsSubscription>();
        (void)s->load(paths.at(i));
        m_subscriptions.push_back(std::move(s));
    }
}

// The update is stopped and waited for before the list is cleared, since m_updating holds bare
// pointers into it. The wait comes before the lock because the update thread needs the lock to
// finish.
NewsManager::~NewsManager()
{
    (void)cancel_update(true);
    ManagerLock guard(*this);
    m_subscriptions.clear();
}

uint32_t NewsManager::subscription_count() const
{
    ManagerLock guard(*this);
    return guard.held() ? uint32_t(m_subscriptions.size()) : 0;
}

// The manager keeps ownership. The pointer survives growth of the list, since the vector moves
// only its unique_ptrs, but it ends with remove_subscription.
NewsSubscription* NewsManager::subscription_at(uint32_t i) const
{
    ManagerLock guard(*this);
    return guard.held() && i < m_subscriptions.size() ? m_subscriptions[i].get() : nullptr;
}

int32_t NewsManager::total_book_size() const
{
    ManagerLock guard(*this);
    // Summed in 64 bits and capped at the end: three books of 1,000,000,000 bytes report
    // 2,147,483,647 instead of a negative number.
    int64_t total = 0;
    for (const auto& s : m_subscriptions)
        total += s->entry.file_size();
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

NewsSubscription* NewsManager::find_by_path(const String& path)
{
    ManagerLock guard(*this);
    std::u16string wanted = utf16_of(path);
    for (const auto& s : m_subscriptions)
        if (same_text_nocase(utf16_of(s->path), wanted))
            return s.get();
    return nullptr;
}

NewsSubscription* NewsManager::find_by_book_path(const String& path)
{
    ManagerLock guard(*this);
    std::u16string wanted = utf16_of(path);
    for (const auto& s : m_subscriptions)
        if (same_text_nocase(utf16_of(news_book_path(s->path)), wanted))
            return s.get();
    return nullptr;
}

// ---- updates ----

bool NewsManager::update_all(bool wait)
{
    return start_update(nullptr, wait);
}

bool NewsManager::update_one(NewsSubscription* subscription)
{
    if (!subscription)
        return false;
    ManagerLock guard(*this);
    if (!guard.held() || m_update_thread)
        return false;
    bool listed = false;
    // Only addresses are compared, so a pointer to a subscription that is already gone is turned
    // down without being read.
    for (const auto& s : m_subscriptions)
        listed = listed || s.get() == subscription;
    return listed && start_update(subscription, false);
}

bool NewsManager::start_update(NewsSubscription* single, bool wait)
{
    SysHandle running = nullptr;
    {
        ManagerLock guard(*this);
        if (!guard.held())
            return false;
        // A request for all subscriptions counts as met when an update is already running or the
        // list is empty, so it returns true, and at once even with wait set. A request for a
        // single one returns false, because that subscription was not started.
        if (m_update_thread || (!single && m_subscriptions.empty()))
            return !single;
        m_single = single;
        m_update_thread = std::make_unique<ThreadObject>(&NewsManager::update_thread_body, this);
        m_running = true;
        // A nonzero result means the thread did not start. Both marks are taken back, as a thread
        // object left behind would make every later update look as if one were running.
        if (m_update_thread->start("NewsUpdate", 0)) {
            m_update_thread.reset();
            m_running = false;
            return false;
        }
        // The update thread drops m_update_thread, and its handle, when it finishes. The waiter
        // needs a handle of its own, duplicated under the lock while the original surely exists.
        if (wait)
            running = platform::duplicate_handle(m_update_thread->handle());
    }
    // The wait happens after the lock is released. The thread takes the lock for each grabber
    // event and again at its end, so waiting with it held would never finish.
    if (running) {
        (void)wait_for_handle(running, -1);
        platform::close_handle(running);
    }
    return true;
}

bool NewsManager::cancel_update(bool wait)
{
    SysHandle running = nullptr;
    {
        ManagerLock guard(*this);
        if (!guard.held() || !m_update_thread)
            return false;
        // The flag is set even when there is no grabber yet, and run_update checks it before
        // creating one. The grabber is reached under the lock, so run_update cannot destroy it
        // during the call.
        m_cancelled = 1;
        if (m_grabber)
            m_grabber->cancel();
        if (wait)
            running = platform::duplicate_handle(m_update_thread->handle());
    }
    if (running) {
        (void)wait_for_handle(running, -1);
        platform::close_handle(running);
    }
    return true;
}

uint32_t NewsManager::update_thread_body(void* data)
{
    auto* manager = static_cast<NewsManager*>(data);
    bool ok = manager->run_update();
    {
        // The whole state of the update is cleared under one lock, so another thread sees either a
        // running update or none. A cancel flag left set would stop the next update before it
        // began.
        ManagerLock guard(*manager);
        // The thread object only closes its handle; the thread ends below.
        manager->m_update_thread.reset();
        manager->m_cancelled = 0;
        manager->m_single = nullptr;
        manager->m_updating.clear();
        manager->m_running = false;
    }
    if (manager->m_owner)
        manager->m_owner->request_refresh(true);
    return ok ? 1 : 0;
}

bool NewsManager::run_update()
{
    // The grabber keeps a pointer to this local connector, so m_grabber has to be reset before the
    // function returns. Each path that leaves after creating it does so.
    WebConnector connector;
    ProxySettings proxy;
    if (m_owner && m_owner->read_proxy(proxy))
        (void)connector.set_proxy(proxy);
    // Without a connection the update ends before any outcome is touched, so the rows keep what
    // the last update left. A null connection_state counts as a LAN connection.
    if ((connection_state ? connection_state() : CONNECTION_LAN) == CONNECTION_NONE) {
        if (m_owner)
            m_owner->show_error(STR_COULD_NOT_CONNECT, String(u""));
        return false;
    }
    {
        ManagerLock guard(*this);
        if (!guard.held() || m_cancelled)
            return false;
        m_grabber.reset();
        m_grabber = std::make_unique<NewsGrabber>(&connector, &NewsManager::on_grabber_event, this);
        m_updating.clear();
        // The list is copied as pointers because subscriptions may be added while the update runs.
        // Item ids are positions in this copy and stay valid whatever is appended to
        // m_subscriptions.
        if (m_single)
            m_updating.push_back(m_single);
        else
            for (const auto& s : m_subscriptions)
                m_updating.push_back(s.get());
        for (uint32_t i = 0; i < m_updating.size() && !m_cancelled; ++i) {
            NewsSubscription& s = *m_updating[i];
            GrowArray<uint8_t> flags;
            // One flag of 1 for each news item: the update asks for all of them.
            for (uint32_t k = 0; k < s.items.count(); ++k)
                flags.append(1);
            String folder = news_data_path(s.path);
            (void)create_directory(folder);
            s.outcome = NewsOutcome::updating;
            s.failures.clear();
            s.failure_reason = String(u"");
            s.source_built = false;
            m_grabber->add_item(s.path, folder, flags, int32_t(i), 0);
        }
        if (m_cancelled || m_grabber->cancelled()) {
            m_grabber.reset();
            for (NewsSubscription* s : m_updating)
                s->outcome = NewsOutcome::cancelled;
            return false;
        }
    }
    ProgressTask* task = m_owner ? m_owner->begin_task() : nullptr;
    if (task)
        task->post_status(int32_t(STR_UPDATING));
    if (m_owner) {
        m_owner->start_update_timer();
        m_owner->request_refresh(true);
    }

    // Runs without the lock. The grabber's events take it one at a time, and cancel_update needs
    // it to reach the grabber, so holding it here would shut out a stop from another thread.
    m_grabber->run();

    // Read now because the status goes away with the grabber below.
    int32_t error = m_grabber->status().error();
    bool cancelled;
    std::u16string failed_names;
    {
        ManagerLock guard(*this);
        // m_cancelled keeps its value until update_thread_body clears it, so a stop that came at
        // any time during the run is still known here.
        cancelled = m_cancelled || m_grabber->cancelled();
        m_grabber.reset();
        for (NewsSubscription* s : m_updating) {
            // An outcome still at updating was not settled by a COMPILE_BOOK event, for example
            // because the run ended early. It must not stay that way, or the row would read
            // "Updating..." with no update running.
            if (s->outcome == NewsOutcome::updating)
                s->outcome = cancelled ? NewsOutcome::cancelled : NewsOutcome::failed;
            // A failure needs some words to show. The grabber's error supplies them, and if that
            // is 0 the script is blamed: the row then reads "the subscription file is not a valid
            // script".
            if (s->outcome == NewsOutcome::failed && s->failure_reason.is_empty()
                && s->failures.empty())
                s->failure_reason = string_of(reason_of(error ? error : GRAB_ERR_LOAD));
            if (s->outcome == NewsOutcome::failed) {
                std::u16string title;
                String t;
                if (s->entry.title(t))
                    title = utf16_of(t);
                if (title.empty())
                    title = file_name_of(without_extension(utf16_of(s->path)));
                failed_names += (failed_names.empty() ? u"" : u", ") + title;
            }
            s->updating = 0;
        }
    }
    bool any_failed = !failed_names.empty();
    // "Update successful" only for an update that ended without an error
    // and was not stopped.
    if (!cancelled && error == 0 && !any_failed && task) {
        // The pause holds up only the update thread, with the lock released. It comes before
        // end_task, so the task lives on with this status for that long.
        task->post_status(int32_t(STR_UPDATE_SUCCESSFUL));
        if (success_pause_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(success_pause_ms));
    }
    if (m_owner) {
        m_owner->stop_update_timer();
        if (task)
            m_owner->end_task(task);
        m_owner->news_books_changed();
    }
    if (cancelled)
        return false;
    // Devices are synchronized only after a run without any failure. If one of five subscriptions
    // fails, the other four keep their new books, but no sync starts from here and the failed
    // title is named in the message.
    if (error == 0 && !any_failed) {
        if (m_devices)
            m_devices->sync_enews();
        return true;
    }
    if (m_owner)
        m_owner->show_error(STR_COULD_NOT_EXTRACT_ENEWS, string_of(failed_names));
    return false;
}

void NewsManager::on_grabber_event(
    void* data, int32_t channel, int32_t item, int32_t event, int32_t x, int32_t)
{
    auto* manager = static_cast<NewsManager*>(data);
    if (!manager)
        return;
    // Held through the whole event, including the building and compiling of a book. Calls from
    // other threads that need the lock, cancel_update among them, wait until that step is done.
    ManagerLock guard(*manager);
    if (!guard.held())
        return;
    manager->handle_event(channel, item, event, x);
}

void NewsManager::handle_event(int32_t channel, int32_t item, int32_t event, int32_t x)
{
    // In a single update the subscription is known whatever the item id says. Otherwise the id is
    // the position that run_update passed to add_item.
    NewsSubscription* s = m_single;
    if (!s) {
        if (item < 0 || uint32_t(item) >= m_updating.size())
            return;
        s = m_updating[uint32_t(item)];
    }
    switch (event) {
    case ITEM_STARTED:
        s->updating = 1;
        s->fetch_count = 0;
        s->fetches_done = 0;
        s->empty_items = -1;
        if (m_owner)
            m_owner->request_refresh(true);
        break;
    case FETCH_DONE:
        // Every returned job counts in fetches_done, but fetch_count leaves out those of page 0.
        // build_source later uses fetches_done to tell whether anything arrived at all.
        if (x != 0)
            ++s->fetch_count;
        ++s->fetches_done;
        break;
    case PAGE_FAILED: {
        NewsFailure f;
        // Pages count from 1 and items from 0, so page 3 takes the title of items[2]. If there is
        // no such item or it has no title, the failure is called "news item 3".
        uint32_t k = x > 0 ? uint32_t(x - 1) : 0;
        std::u16string title = k < s->items.count() ? utf16_of(s->items[k].title) : u"";
        if (title.empty()) {
            std::string n = std::to_string(x);
            title = u"news item " + std::u16string(n.begin(), n.end());
        }
        f.address = string_of(title);
        f.reason = String(u"nothing was extracted");
        s->failures.push_back(f);
        break;
    }
    case BUILD_SOURCE:
        // A stopped update leaves yesterday's source and book as they were.
        if (!m_cancelled)
            build_source(*s, channel);
        break;
    case COMPILE_BOOK:
        // Checked first, so a stop wins even when the source was already built: the book is not
        // compiled and the old one stays.
        if (m_cancelled) {
            s->outcome = NewsOutcome::cancelled;
        } else if (s->source_built && !s->compile_suppressed) {
            if (compile_book(*s)) {
                s->outcome = NewsOutcome::updated;
            } else {
                s->outcome = NewsOutcome::failed;
                if (s->failure_reason.is_empty())
                    s->failure_reason = String(u"the book could not be compiled");
            }
        } else if (s->outcome == NewsOutcome::updating && !s->source_built) {
            s->outcome = m_cancelled ? NewsOutcome::cancelled : NewsOutcome::failed;
            // A reason that build_source has stored is kept. Without one, no source was ever
            // attempted for this item, or its failures are listed separately, and the load error
            // serves as the text.
            if (s->failure_reason.is_empty() && s->outcome == NewsOutcome::failed)
                s->failure_reason = string_of(reason_of(GRAB_ERR_LOAD));
        }
        s->updating = 0;
        if (m_owner)
            m_owner->news_books_changed();
        break;
    default:
        break;
    }
}

void NewsManager::build_source(NewsSubscription& s, int32_t channel)
{
    // The failed jobs of the subscription's channel, in words.
    if (m_grabber && channel >= 0 && channel < GRABBER_CHANNELS) {
        // Each failed job goes to the front, ahead of page failures recorded earlier. With jobs A
        // and B and page failure P the list becomes B, A, P, and the row shows B.
        for (const GrabberFailure& f : m_grabber->channel(channel).failed_jobs) {
            NewsFailure failure;
            failure.address = f.address;
            failure.reason = string_of(reason_of(f.result));
            s.failures.insert(s.failures.begin(), failure);
        }
    }
    String folder = news_data_path(s.path);
    NewsBookBuilder builder;
    // Data file 0 comes first, followed by one file for each item, numbered from 1: three items
    // give files 0 to 3. The numbers must match those the grabber's files carry.
    builder.add_data_file(data_file_name(folder, 0));
    for (uint32_t k = 0; k < s.items.count(); ++k)
        builder.add_data_file(data_file_name(folder, int32_t(k + 1)));
    builder.set_script_path(s.path);
    builder.set_html_path(news_data_path(s.path, u".html"));
    if (m_grabber && channel >= 0 && channel < GRABBER_CHANNELS)
        builder.set_image_channel(&m_grabber->channel(channel), String(u""));
    // Reset from -1 before the build; the real count follows from the flags that build fills in,
    // one nonzero flag for each item without content.
    s.empty_items = 0;
    GrowArray<uint8_t> empty;
    builder.build(empty);
    int32_t count = 0;
    for (uint32_t i = 0; i < empty.count(); ++i)
        count += empty.at(i) ? 1 : 0;
    s.empty_items = count;
    int32_t error = builder.error();
    // Errors that end the build leave no new source; the others (no data,
    // warnings) still wrote one.
    bool written = error != NEWS_BOOK_ERR_NO_TEMPLATE && error != NEWS_BOOK_ERR_RENDER
        && error != NEWS_BOOK_ERR_SAVE;
    // Nothing fetched and something failed: the book would be empty, so the
    // old one stays and the row names the failure.
    if (written && s.fetches_done == 0 && !s.failures.empty())
        written = false;
    // COMPILE_BOOK arrives as a later event and decides by this flag alone whether there is a new
    // source to compile.
    s.source_built = written;
    if (!written && s.failures.empty())
        s.failure_reason = string_of(builder_reason(error));
}

// Compiles a book source into a Palm database file. The text is loaded here only to choose a code
// page; the publisher then reads the source file itself, using that choice.
bool compile_news_book(
    const String& source, const String& target, const String& title, const String& key)
{
    uint16_t language = platform::system_default_language();
    String text;
    load_text_file(text, source);
    if (!text.ok())
        return false;
    // Clears what loading left behind, so the test below judges the conversion alone.
    text.status().clear();
    (void)text.convert_to(CODEPAGE_WINDOWS_1252);
    // Windows-1252 is used when the whole text fits, as with Western European accents. One
    // Cyrillic letter makes the conversion lossy and switches the book to UTF-8.
    int32_t code_page
        = !text.ok() || text.condition() == COND_LOSSY ? CODEPAGE_UTF8 : CODEPAGE_WINDOWS_1252;
    Publisher publisher;
    publisher.reset();
    String book_title = title;
    (void)book_title.convert_to(code_page);
    book_title.select_all();
    publisher.set_title(book_title);
    // The database name is converted to Windows-1252 whatever code page the book uses, unlike the
    // title, which follows the book.
    String db = key;
    (void)db.convert_to(CODEPAGE_WINDOWS_1252);
    db.select_all();
    publisher.set_database_name(db);
    (void)publisher.create_index_builder(code_page, language, String(u""), String(u""));
    publisher.add_metadata(String(u"dc:Title"), title);
    if (!publisher.compile_source_file(source, code_page, true, false, true, nullptr))
        return false;
    return publisher.compile_file(
        target, COMPRESSION_PALMDOC_KIND, NEWS_BOOK_KIND, language, code_page, true, true);
}

bool NewsManager::compile_book(NewsSubscription& s)
{
    String target = news_book_path(s.path);
    String title;
    (void)s.entry.title(title);
    // The publisher refuses a book without a title: the name stands in.
    if (title.is_empty())
        title = s.name.is_empty() ? string_of(file_name_of(without_extension(utf16_of(s.path))))
                                  : s.name;
    SharedWString key;
    (void)s.entry.key(key);
    if (!compile_news_book(news_data_path(s.path, u".html"), target, title,
            string_of(std::u16string_view(key.chars(), key.length()))))
        return false;
    // Size and date are changed only after a successful compile, so a failure leaves the entry
    // describing the book that is still on disk.
    uint32_t size = 0;
    if (get_file_size(target, size))
        (void)s.entry.set_file_size(size);
    (void)s.entry.set_publishing_date(days_since_1970(FileTime::now().value()));
    if (m_owner)
        m_owner->news_books_changed();
    return true;
}

// ---- adding and removing ----

NewsSubscription* NewsManager::add_subscription_file(const String& path)
{
    ManagerLock guard(*this);
    if (!guard.held() || m_news_folder.is_empty())
        return nullptr;
    std::u16string from = utf16_of(path);
    std::u16string folder = utf16_of(m_news_folder);
    // Trailing separators go, because the folder part cut from a file path has none: "News/" would
    // otherwise never equal "News".
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    bool inside = same_text_nocase(from.substr(0, from.find_last_of(u"/\\")), folder);
    // Checked where it lies first: a file that is no subscription replaces
    // nothing.
    NewsSubscription probe;
    if (!without_wildcards(from) || !probe.load(path)) {
        // A download lands in the News folder; a file elsewhere is the
        // user's and stays.
        if (inside && without_wildcards(from))
            (void)delete_path(path);
        return nullptr;
    }
    std::u16string to = folder + u"/" + file_name_of(from);
    // A file already in place is not moved onto itself. Otherwise a move is tried first, then a
    // copy, and the source is deleted only after the copy has succeeded.
    if (!same_text_nocase(from, to)) {
        (void)create_directory_tree(m_news_folder);
        String moved;
        if (!move_file_into_folder(path, string_of(folder), moved, true)) {
            if (!copy_path(path, string_of(to)))
                return nullptr;
            (void)delete_path(path);
        }
    }
    String target = string_of(to);
    target.select_all();
    NewsSubscription* s = nullptr;
    for (const auto& existing : m_subscriptions)
        if (same_text_nocase(utf16_of(existing->path), to))
            s = existing.get();
    // The running update works with this same object and reads its items, so they must not be
    // cleared and filled again under it.
    if (s && m_update_thread)
        return s; // reloaded after the running update
    if (!s) {
        m_subscriptions.push_back(std::make_unique<NewsSubscription>());
        s = m_subscriptions.back().get();
    } else {
        // load appends, so without this a subscription of three items would have six after being
        // added again.
        s->items.clear();
    }
    if (m_library)
        (void)m_library->scan_pending_folders();
    if (!s->load(target)) {
        (void)remove_subscription(s);
        return nullptr;
    }
    // A plan that does not open is passed over: the subscription is still added, and
    // refresh_sync_plan enters it the next time it runs.
    if (auto plan = open_sync_plan()) {
        SyncQueueEntry e;
        (void)s->entry.get_path(e.path);
        SharedWString key;
        (void)s->entry.key(key);
        e.pdb_name = string_of(std::u16string_view(key.chars(), key.length()));
        e.action = SyncAction::sync;
        plan->add_file(e, String(u""));
        (void)plan->save_and_close();
    }
    return s;
}

bool NewsManager::remove_subscription(NewsSubscription* subscription)
{
    ManagerLock guard(*this);
    // Refused during an update, because m_updating holds bare pointers to the subscriptions and
    // the grabber's events still use them.
    if (!guard.held() || !subscription || m_update_thread)
        return false;
    auto it = m_subscriptions.begin();
    while (it != m_subscriptions.end() && it->get() != subscription)
        ++it;
    if (it == m_subscriptions.end())
        return false;
    // Taken out of the list but kept alive until the end of the function, as its path and key are
    // still needed for the files and the sync plan. The caller's pointer is invalid after a true
    // result.
    std::unique_ptr<NewsSubscription> s = std::move(*it);
    m_subscriptions.erase(it);
    std::u16string file = utf16_of(s->path);
    std::u16string folder = utf16_of(m_news_folder);
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    // Only the subscription's own files inside the News folder go.
    bool inside = same_text_nocase(file.substr(0, file.find_last_of(u"/\\")), folder);
    if (inside && without_wildcards(file)) {
        String data = news_data_path(s->path);
        if (path_exists(data))
            (void)delete_path(data);
        (void)delete_path(s->path);
    }
    if (auto plan = open_sync_plan()) {
        SyncQueueEntry e;
        (void)s->entry.get_path(e.path);
        SharedWString key;
        (void)s->entry.key(key);
        e.pdb_name = string_of(std::u16string_view(key.chars(), key.length()));
        e.action = SyncAction::sync;
        // Ending the sync entry alone would leave the book on the devices, so a remove entry
        // follows for each Palm device: two devices give two entries. With none known, only the
        // sync entry goes.
        plan->remove_file(e, String(u""));
        e.action = SyncAction::remove;
        for (const NewsDevice& d : palm_devices())
            plan->add_file(e, d.identifier);
        (void)plan->save_and_close();
    }
    return true;
}

// ---- the sync plan ----

std::unique_ptr<SyncQueueFile> NewsManager::open_sync_plan()
{
    // Null means the plan could not be opened; callers then skip their changes to it. Nothing
    // reaches the disk until save_and_close.
    auto plan = m_sync_plan_path.is_empty() ? std::make_unique<SyncQueueFile>()
                                            : std::make_unique<SyncQueueFile>(m_sync_plan_path);
    if (!plan->open())
        return nullptr;
    return plan;
}

std::vector<NewsDevice> NewsManager::palm_devices()
{
    return m_devices ? m_devices->devices_of_kind(NEWS_PALM_DEVICE_KIND)
                     : std::vector<NewsDevice>();
}

// Brings the plan in line with the list of subscriptions and the known devices. It does nothing
// during an update, and all changes are saved together at the end.
void NewsManager::refresh_sync_plan()
{
    ManagerLock guard(*this);
    if (!guard.held() || m_update_thread)
        return;
    auto plan = open_sync_plan();
    if (!plan)
        return;
    std::vector<NewsDevice> palm = palm_devices();
    std::vector<SyncQueueEntry> stale;
    {
        // Stale entries are copied out first and the iterator ends with this scope, so the plan is
        // not changed while it is being walked. Stale means a sync entry whose book path belongs
        // to no subscription.
        auto files = plan->create_iterator();
        for (SyncQueueEntry* e = files->first(String(u"")); e; e = files->next(String(u"")))
            if (e->action == SyncAction::sync && !find_by_book_path(e->path))
                stale.push_back(*e);
    }
    for (SyncQueueEntry& e : stale) {
        plan->remove_file(e, String(u""));
        e.action = SyncAction::remove;
        for (const NewsDevice& d : palm)
            plan->add_file(e, d.identifier);
    }
    for (const auto& s : m_subscriptions) {
        SyncQueueEntry e;
        (void)s->entry.get_path(e.path);
        SharedWString key;
        (void)s->entry.key(key);
        e.pdb_name = string_of(std::u16string_view(key.chars(), key.length()));
        e.action = SyncAction::sync;
        plan->add_file(e, String(u""));
    }
    (void)plan->remove_all_devices();
    // The device table was emptied just above and is built anew, so a device that is no longer
    // reported drops out and changed settings take effect.
    for (const NewsDevice& d : palm)
        plan->set_device(d.identifier, d.ebook_location, d.sync_enews);
    (void)plan->save_and_close();
}

// An index past the end leaves entry, title and size as the caller had them.
void NewsManager::fill_send_entry(
    uint32_t index, SyncQueueEntry& entry, String& title, uint32_t& size)
{
    ManagerLock guard(*this);
    if (!guard.held() || index >= m_subscriptions.size())
        return;
    NewsSubscription& s = *m_subscriptions[index];
    (void)s.entry.get_path(entry.path);
    SharedWString key;
    (void)s.entry.key(key);
    entry.pdb_name = string_of(std::u16string_view(key.chars(), key.length()));
    (void)entry.pdb_name.convert_to(CODEPAGE_WINDOWS_1252);
    entry.action = SyncAction::sync;
    uint64_t written = 0;
    // A book that has no file yet gets an empty time rather than an error; the entry is filled in
    // either way.
    entry.file_time = get_file_time(entry.path, written) ? FileTime::of(written) : FileTime();
    (void)s.entry.title(title);
    size = s.entry.file_size();
}

// ---- sending ----

NewsSendIterator::NewsSendIterator(NewsManager& manager)
    : m_manager(manager)
{
}

NewsSendIterator::~NewsSendIterator()
{
    end();
}

// Sets the walk before its first entry and fixes the total for the progress display. Returns false
// when there is nothing to send. A task left from an earlier begin is used again instead of a
// second one being started.
bool NewsSendIterator::begin()
{
    m_index = -1;
    m_done_size = 0;
    if (m_manager.subscription_count() == 0)
        return false;
    m_total_size = uint32_t(std::max<int32_t>(m_manager.total_book_size(), 0));
    m_entry = std::make_unique<SyncQueueEntry>();
    if (!m_task && m_manager.owner()) {
        m_task = m_manager.owner()->begin_task();
        if (m_task)
            m_task->set_total(m_total_size);
    }
    return m_entry != nullptr;
}

// Hands out the same entry object each time, filled anew, so a caller has to copy what it wants to
// keep before the next call. Null marks the end, or a walk that was not begun.
SyncQueueEntry* NewsSendIterator::next()
{
    if (!m_entry)
        return nullptr;
    if (m_index == -1) {
        if (m_task)
            m_task->post_status(int32_t(STR_PREPARING_TO_SEND_ENEWS_TO));
        m_index = 0;
    } else {
        // Asking for the next entry means the previous one is done, so its size is added only now.
        // Books of 100 and 50 bytes show 100 at the second call and 150 at the third, which
        // returns null.
        m_done_size += m_current_size;
        if (m_task)
            (void)m_task->set_done(m_done_size);
        ++m_index;
    }
    if (uint32_t(m_index) >= m_manager.subscription_count())
        return nullptr;
    String title;
    m_manager.fill_send_entry(uint32_t(m_index), *m_entry, title, m_current_size);
    if (m_task) {
        std::u16string text = resource_text(STR_SENDING_TO_PDA);
        std::u16string name = utf16_of(title);
        // The search goes on behind the inserted name. A title that itself contains "%s" would
        // otherwise be replaced within itself without end.
        for (size_t at = text.find(u"%s"); at != std::u16string::npos;
             at = text.find(u"%s", at + name.size()))
            text.replace(at, 2, name);
        m_task->post_message(0, string_of(text));
    }
    return m_entry.get();
}

// Can be called more than once: the task pointer is cleared after it goes back to the owner, so
// the destructor's call after an explicit end does nothing further.
void NewsSendIterator::end()
{
    if (m_task) {
        (void)m_task->finish();
        m_task->post_status(int32_t(STR_ENEWS_ARE_UP_TO_DATE));
        if (m_manager.owner())
            m_manager.owner()->end_task(m_task);
        m_task = nullptr;
    }
    m_entry.reset();
}

} // namespace quil
