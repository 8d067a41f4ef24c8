// The sync plan against files the tests write: the default document, the
// lookups and changes of its edge cases as tables, the cursor's filters, the
// lock between holders, and a save that fails.
#include "devices/syncplan/sync_queue_file.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "platform/sys/exclusive_lock.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_fault.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quil {
namespace {

namespace fs = std::filesystem;

// The tests spell their texts as UTF-8 bytes, while the plan takes String, so each text handed to
// the plan passes through here.
String text_of(const std::string& utf8)
{
    return path_from_utf8(utf8);
}
// Brings the plan's texts back to std::string, so that a failed comparison prints them readably
// and they compare directly with the literals in the tables.
std::string utf8_of(const String& s)
{
    return path_to_utf8(s);
}

// Leaves file_time at its default: the element that is saved has no attribute for a time, so a
// queued entry needs only these three fields and the pid given to add_file.
SyncQueueEntry entry(const std::string& path, const std::string& pdb, SyncAction action)
{
    SyncQueueEntry e;
    e.path = text_of(path);
    e.pdb_name = text_of(pdb);
    e.action = action;
    return e;
}

// Each test gets a scratch folder of its own and the path of a plan in it. SetUp makes the folder
// but not the plan, so a test that writes nothing first opens a plan that does not exist yet.
class SyncPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("sync-plan");
        fs::create_directories(m_folder);
        m_file = m_folder / "sync.xml";
    }
    void TearDown() override
    {
        // The overload with an error code keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    String path() const { return text_of(m_file.string()); }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and a
    // plan opened on the next line sees the whole content. Any earlier content is truncated.
    void write(const std::string& content) { std::ofstream(m_file, std::ios::binary) << content; }
    // Reads the bytes on disk, not the state of an open plan, so it shows changes only after
    // save_and_close. A missing file reads as an empty string.
    std::string read() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A plan holding these elements inside its root.
    void write_plan(const std::string& inside)
    {
        write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SYNC_FILE>" + inside + "</SYNC_FILE>");
    }
    // Counts in the raw saved text, so elements that a walk would skip are counted too. The
    // trailing blank in "<FILE " matters: it keeps "</FILE>" and "<SYNC_FILE>" out of the number.
    size_t count(const std::string& what) const
    {
        const std::string s = read();
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
            ++n;
        return n;
    }
    // The (path, pdb_name, action) of every entry a walk for pid yields.
    std::vector<std::string> walk(SyncQueueFile& plan, const std::string& pid)
    {
        // Each entry becomes one string such as "/a.prc|A|0". The last part is the number of the
        // action: 0 for copy, 1 for sync and 2 for remove, as the tables below expect.
        std::vector<std::string> out;
        auto it = plan.create_iterator();
        // The cursor takes the pid again at each step, so first and next must be given the same
        // one for the walk to keep to one handheld.
        for (SyncQueueEntry* e = it->first(text_of(pid)); e; e = it->next(text_of(pid)))
            out.push_back(utf8_of(e->path) + "|" + utf8_of(e->pdb_name) + "|"
                + std::to_string(int(e->action)));
        return out;
    }

    fs::path m_folder;
    fs::path m_file;
};

// No file exists here, so open must build the default document in memory. The document reaches the
// disk only through the save.
TEST_F(SyncPlanTest, AFirstOpenMakesThePlanThatTheSaveWrites)
{
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    EXPECT_TRUE(plan.is_open());
    EXPECT_GE(plan.find_root(), 0);
    // A second open on the same object must succeed and not be refused because of the lock the
    // object itself holds.
    EXPECT_TRUE(plan.open()) << "open again while open";
    ASSERT_TRUE(plan.save_and_close());
    EXPECT_FALSE(plan.is_open());
    const std::string saved = read();
    // A search backwards from position 0 can match only at the start, so this checks that the
    // declaration comes first in the file.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << saved;
    // An empty root is written as a start tag and an end tag, not in the short self-closing form.
    EXPECT_NE(saved.find("<SYNC_FILE></SYNC_FILE>"), std::string::npos) << saved;
}

// Content that yields no SYNC_FILE root does not make open fail: the plan starts again from the
// default, and the save overwrites what was there.
TEST_F(SyncPlanTest, APlanWithoutItsRootIsReplacedByTheDefault)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not XML", "this is not a plan at all \x01\xff"},
        {"another document",
            "<?xml version=\"1.0\"?><ROOT><FILE path=\"a\" pdb_name=\"b\" "
            "action=\"copy\"/></ROOT>"},
        {"an unclosed root", "<SYNC_FIL"},
    };
    for (const auto& [label, content] : cases) {
        write(content);
        SyncQueueFile plan(path());
        ASSERT_TRUE(plan.open()) << label;
        EXPECT_GE(plan.find_root(), 0) << label;
        EXPECT_TRUE(walk(plan, "").empty()) << label;
        ASSERT_TRUE(plan.save_and_close()) << label;
        EXPECT_NE(read().find("<SYNC_FILE></SYNC_FILE>"), std::string::npos) << label << read();
        // Nothing of the other document may survive beside the new root. Its FILE element would
        // have been a complete copy entry under the right root.
        EXPECT_EQ(read().find("ROOT"), std::string::npos) << label;
    }
}

// An element already in the plan makes an add a duplicate when its pid is the same, empty or
// missing, its action is the same known one, and its path and pdb_name match without regard to
// case. Where one of these fails, the add appends another element.
TEST_F(SyncPlanTest, AnOperationIsQueuedOncePerHandheldAndAction)
{
    struct Case {
        const char* label;
        // The elements already in the plan before the adds.
        std::string before;
        std::vector<std::pair<SyncQueueEntry, std::string>> adds;
        // The number of FILE elements expected in the saved text, those of the starting plan
        // included. With "Copy" in the plan, for instance, the old element stays and the new one
        // joins it, which makes 2.
        size_t files;
    };
    const SyncQueueEntry book = entry("/b/Book.prc", "Book", SyncAction::copy);
    const std::vector<Case> cases = {
        {"twice for one pid", "", {{book, "P1"}, {book, "P1"}}, 1},
        {"once for each of two pids", "", {{book, "P1"}, {book, "P2"}}, 2},
        {"an empty-pid element stands for every handheld",
            "<FILE pid=\"\" path=\"/b/Book.prc\" action=\"copy\" pdb_name=\"Book\"></FILE>",
            {{book, "P1"}}, 1},
        {"a missing pid stands for every handheld",
            "<FILE path=\"/b/Book.prc\" action=\"copy\" pdb_name=\"Book\"></FILE>", {{book, "P1"}},
            1},
        {"path and name differ only in case", "",
            {{book, "P1"}, {entry("/B/BOOK.PRC", "book", SyncAction::copy), "P1"}}, 1},
        {"another action is another operation", "",
            {{book, "P1"}, {entry("/b/Book.prc", "Book", SyncAction::remove), "P1"}}, 2},
        {"an unknown action is no duplicate",
            "<FILE pid=\"P1\" path=\"/b/Book.prc\" action=\"Copy\" pdb_name=\"Book\"></FILE>",
            {{book, "P1"}}, 2},
        {"an element without pdb_name is no duplicate",
            "<FILE pid=\"P1\" path=\"/b/Book.prc\" action=\"copy\"></FILE>", {{book, "P1"}}, 2},
    };
    for (const Case& c : cases) {
        // Rewrites the file for each case, so that entries saved by the case before cannot count
        // as duplicates.
        write_plan(c.before);
        SyncQueueFile plan(path());
        ASSERT_TRUE(plan.open()) << c.label;
        for (const auto& [e, pid] : c.adds)
            plan.add_file(e, text_of(pid));
        ASSERT_TRUE(plan.save_and_close()) << c.label;
        EXPECT_EQ(count("<FILE "), c.files) << c.label << "\n" << read();
    }
}

// Pins the exact text of the elements, the order of the attributes included: SyncAction::remove is
// written as "delete", the flag as "1", and each element gets its own end tag.
TEST_F(SyncPlanTest, AnAddedFileIsWrittenWithItsFourAttributesAndAnEndTag)
{
    write_plan("");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    // An empty pid is still written, as pid="", and the attribute is not left out.
    plan.add_file(entry("/b/a.prc", "A", SyncAction::remove), String(u""));
    plan.set_device(text_of("P1"), 2, true);
    ASSERT_TRUE(plan.save_and_close());
    EXPECT_NE(read().find("<FILE pid=\"\" path=\"/b/a.prc\" action=\"delete\" pdb_name=\"A\">"
                          "</FILE>"),
        std::string::npos)
        << read();
    EXPECT_NE(read().find("<SYNC_DEVICE pid=\"P1\" ebook_location=\"2\" sync_enews=\"1\">"
                          "</SYNC_DEVICE>"),
        std::string::npos)
        << read();
}

// An element is yielded only when it has a path, a pdb_name and an action spelled exactly "copy",
// "delete" or "sync". Element names match in any case, so the lower-case file element counts,
// while the actions "Copy" and "DELETE" do not.
TEST_F(SyncPlanTest, TheWalksYieldOnlyCompleteElementsOfKnownActions)
{
    write_plan("<SYNC_DEVICE pid=\"NEWS\" ebook_location=\"1\" sync_enews=\"1\"></SYNC_DEVICE>"
               "<SYNC_DEVICE pid=\"QUIET\" ebook_location=\"1\" sync_enews=\"0\"></SYNC_DEVICE>"
               "<FILE pid=\"\" path=\"/n.prc\" action=\"sync\" pdb_name=\"N\"></FILE>"
               "<FILE pid=\"NEWS\" path=\"/a.prc\" action=\"copy\" pdb_name=\"A\"></FILE>"
               "<FILE pid=\"QUIET\" path=\"/b.prc\" action=\"delete\" pdb_name=\"B\"></FILE>"
               "<FILE path=\"/c.prc\" action=\"copy\" pdb_name=\"C\"></FILE>"
               "<FILE pid=\"NEWS\" path=\"/d.prc\" action=\"Copy\" pdb_name=\"D\"></FILE>"
               "<FILE pid=\"NEWS\" path=\"/e.prc\" action=\"DELETE\" pdb_name=\"E\"></FILE>"
               "<FILE pid=\"NEWS\" path=\"/f.prc\" pdb_name=\"F\"></FILE>"
               "<FILE pid=\"NEWS\" path=\"/g.prc\" action=\"copy\"></FILE>"
               "<FILE pid=\"NEWS\" action=\"copy\" pdb_name=\"H\"></FILE>"
               "<file pid=\"NEWS\" path=\"/i.prc\" action=\"copy\" pdb_name=\"I\"></file>");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    // The empty pid filters by no handheld and yields the 5 complete elements of the 10. A named
    // pid gets its own entries and those without a pid, but the sync entry only when its
    // SYNC_DEVICE has sync_enews on. QUIET therefore loses /n.prc to its "0" and /a.prc to its
    // owner, keeping /b.prc and /c.prc; OTHER has no device element and gets /c.prc alone.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"/n.prc|N|1", "/a.prc|A|0", "/b.prc|B|2", "/c.prc|C|0", "/i.prc|I|0"}},
        {"NEWS", {"/n.prc|N|1", "/a.prc|A|0", "/c.prc|C|0", "/i.prc|I|0"}},
        {"QUIET", {"/b.prc|B|2", "/c.prc|C|0"}},
        {"OTHER", {"/c.prc|C|0"}},
    };
    for (const auto& [pid, expected] : cases)
        EXPECT_EQ(walk(plan, pid), expected) << "pid " << pid;
    // A new cursor stands on nothing until first is called.
    auto it = plan.create_iterator();
    EXPECT_EQ(it->current(), nullptr);
    ASSERT_NE(it->first(String(u"")), nullptr);
    // Calling first again returns to the same entry at the same address, so the comparison holds
    // in whichever order its two arguments are evaluated.
    EXPECT_EQ(it->current(), it->first(String(u"")));
}

// Each attribute is judged by itself: SEVEN falls back to location 0 for its 7 but keeps its news
// flag. Missing, non-numeric and overflowing values read as 0 and false, and a flag of "2" counts
// as on.
TEST_F(SyncPlanTest, TheHandheldSettingsReadTheirDefaultsWhereTheyDoNotRead)
{
    write_plan("<SYNC_DEVICE pid=\"SEVEN\" ebook_location=\"7\" sync_enews=\"1\"></SYNC_DEVICE>"
               "<SYNC_DEVICE pid=\"TWO\" ebook_location=\"2\"></SYNC_DEVICE>"
               "<SYNC_DEVICE pid=\"HUGE\" ebook_location=\"99999999999999999999\" "
               "sync_enews=\"99999999999999999999\"></SYNC_DEVICE>"
               "<SYNC_DEVICE pid=\"TEXT\" ebook_location=\"one\" sync_enews=\"yes\"></SYNC_DEVICE>"
               "<SYNC_DEVICE pid=\"two\" ebook_location=\"1\" sync_enews=\"2\"></SYNC_DEVICE>");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    const std::vector<std::tuple<std::string, int32_t, bool>> cases = {
        {"SEVEN", 0, true},
        {"TWO", 2, false},
        {"HUGE", 0, false},
        {"TEXT", 0, false},
        {"two", 1, true},
        {"NONE", 0, false},
    };
    // TWO and two are different handhelds, so the lookup must compare pids exactly for both rows
    // to hold.
    for (const auto& [pid, location, news] : cases) {
        EXPECT_EQ(plan.ebook_location_of(text_of(pid)), location) << pid;
        EXPECT_EQ(plan.sync_enews_of(text_of(pid)), news) << pid;
    }
}

// The plan starts with a FILE element for P1 but no device, so the first set_device has to add one
// and must not take the FILE's pid for it. The second call finds that element and changes it.
TEST_F(SyncPlanTest, SetDeviceChangesAKnownHandheldInPlace)
{
    write_plan("<FILE pid=\"P1\" path=\"/a.prc\" action=\"copy\" pdb_name=\"A\"></FILE>");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    plan.set_device(text_of("P1"), 1, false);
    // The position of the element in the document. It must be the same after the second call,
    // which shows that the element was neither removed and added again nor doubled.
    const int32_t first = plan.find_device(text_of("P1"));
    plan.set_device(text_of("P1"), 2, true);
    EXPECT_EQ(plan.find_device(text_of("P1")), first);
    EXPECT_EQ(plan.ebook_location_of(text_of("P1")), 2);
    EXPECT_TRUE(plan.sync_enews_of(text_of("P1")));
    EXPECT_EQ(plan.find_device(text_of("p1")), -1) << "identifiers compare exactly";
    ASSERT_TRUE(plan.save_and_close());
    EXPECT_EQ(count("<SYNC_DEVICE "), 1u) << read();
    EXPECT_NE(read().find("ebook_location=\"2\" sync_enews=\"1\""), std::string::npos);
}

// The plan holds two entries that match for P1, one with its pid and one with an empty pid and
// other letter case, besides an equal one for P2. Each remove_file call takes one match, so
// emptying P1's walk needs two calls.
TEST_F(SyncPlanTest, RemovingTakesOneFileAndEveryDevice)
{
    write_plan("<SYNC_DEVICE pid=\"P1\"></SYNC_DEVICE>"
               "<FILE pid=\"P1\" path=\"/a.prc\" action=\"copy\" pdb_name=\"A\"></FILE>"
               "<FILE pid=\"\" path=\"/A.PRC\" action=\"copy\" pdb_name=\"a\"></FILE>"
               "<FILE pid=\"P2\" path=\"/a.prc\" action=\"copy\" pdb_name=\"A\">"
               "<SYNC_DEVICE pid=\"NESTED\"></SYNC_DEVICE></FILE>"
               "<SYNC_DEVICE pid=\"P2\"></SYNC_DEVICE>");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    const SyncQueueEntry a = entry("/a.prc", "A", SyncAction::copy);
    plan.remove_file(a, text_of("P1"));
    // The first match in the document went, and the entry for every handheld is left.
    EXPECT_EQ(walk(plan, "P1"), std::vector<std::string> {"/A.PRC|a|0"});
    plan.remove_file(a, text_of("P1"));
    EXPECT_TRUE(walk(plan, "P1").empty());
    // P2's entry has the same path, name and action, but its pid is neither P1 nor empty, so both
    // calls passed it by.
    EXPECT_EQ(walk(plan, "P2"), std::vector<std::string> {"/a.prc|A|0"});
    // Removing a device that is not in the plan gives -1 and is otherwise harmless; removing one
    // that is there gives 0.
    EXPECT_EQ(plan.remove_device(text_of("NONE")), -1);
    EXPECT_EQ(plan.remove_device(text_of("P2")), 0);
    EXPECT_EQ(plan.find_device(text_of("P2")), -1);
    EXPECT_EQ(plan.remove_all_devices(), int32_t(plan.document().node_count()));
    // NESTED sits inside a FILE element, so removing all devices has to reach below the children
    // of the root.
    for (const char* pid : {"P1", "NESTED"})
        EXPECT_EQ(plan.find_device(text_of(pid)), -1) << pid;
    ASSERT_TRUE(plan.save_and_close());
    // Searched without the opening bracket, so that a leftover end tag would be found as well.
    EXPECT_EQ(count("SYNC_DEVICE"), 0u) << read();
}

// Markup characters, both kinds of quotes and multi-byte characters go through the path, the name
// and the pid.
TEST_F(SyncPlanTest, TextsOfAnyKindComeBackAsTheyWereWritten)
{
    const std::string odd = "/b/\xc3\xa9t\xc3\xa9 & <\"quoted\"> 'x' \xe2\x82\xac.prc";
    {
        SyncQueueFile plan(path());
        ASSERT_TRUE(plan.open());
        plan.add_file(entry(odd, "A&B<C>\"", SyncAction::copy), text_of("id \"1\" & <2>"));
        ASSERT_TRUE(plan.save_and_close());
    }
    // A second object reads from the disk, so the escaping of the save and the decoding of the
    // open must agree. The pid is also compared after decoding, or the walk would yield nothing.
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    EXPECT_EQ(walk(plan, "id \"1\" & <2>"), std::vector<std::string> {odd + "|A&B<C>\"|0"});
}

// The time is taken from the book on disk when the entry is walked. A missing book gives time 0,
// but its entry is still yielded.
TEST_F(SyncPlanTest, AnEntryOfAMissingFileHasNoTime)
{
    const fs::path book = m_folder / "here.prc";
    std::ofstream(book) << "book";
    // The path goes into the markup unescaped, so the scratch folder's path must hold no double
    // quote, ampersand or angle bracket.
    write_plan("<FILE path=\"" + book.string()
        + "\" action=\"copy\" pdb_name=\"H\"></FILE>"
          "<FILE path=\"/no/such/file.prc\" action=\"copy\" pdb_name=\"M\"></FILE>");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    auto it = plan.create_iterator();
    SyncQueueEntry* e = it->first(String(u""));
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->file_time.value(), 0u);
    e = it->next(String(u""));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(utf8_of(e->pdb_name), "M");
    EXPECT_EQ(e->file_time.value(), 0u);
}

// The lock lasts from a successful open to save_and_close. It must keep out a second object in the
// same process as well as another process, so both are tried.
TEST_F(SyncPlanTest, OneHolderAtATimeInThisProcessAndInAnother)
{
    SyncQueueFile first(path());
    ASSERT_TRUE(first.open());
    first.add_file(entry("/a.prc", "A", SyncAction::copy), text_of("P1"));
    {
        SyncQueueFile second(path());
        EXPECT_FALSE(second.open());
        // The error that tells a plan held by another from one that cannot be read;
        // APlanTooLargeToReadIsRefusedAndKept relies on the difference.
        EXPECT_EQ(second.last_error(), platform::ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(second.is_open());
        EXPECT_TRUE(second.save_and_close()) << "closing a plan never opened does nothing";
    }
    // The first holder's entry is in memory only, so no plan file exists until its save.
    EXPECT_FALSE(fs::exists(m_file)) << "the refused object wrote nothing";
    // Another process tries the plan's lock: exit status 0 when it got it.
    auto other_process_takes_it = [&] {
        // The child leaves through _exit, which runs no destructors or exit handlers of the test
        // program and does not flush output buffers copied from the parent.
        pid_t child = ::fork();
        if (child == 0) {
            // Its destructor does not run under _exit, so a lock the child took goes when the
            // process ends. The open after the second try depends on that.
            platform::ExclusiveFileLock lock;
            ::_exit(lock.try_take(m_file.string()) ? 0 : 1);
        }
        // Starts at -1, which does not count as a normal exit, so a failed wait reads as the lock
        // not taken.
        int status = -1;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(other_process_takes_it());
    ASSERT_TRUE(first.save_and_close());
    EXPECT_TRUE(other_process_takes_it());
    SyncQueueFile second(path());
    ASSERT_TRUE(second.open());
    // The entry queued before the refused attempts is in the saved plan, so none of them disturbed
    // it.
    EXPECT_EQ(walk(second, "P1").size(), 1u);
}

// Whichever step of the save fails, the file on disk stays byte for byte as it was, the object
// closes and the lock is let go. The unsaved entry is lost with the closed object.
TEST_F(SyncPlanTest, AFailedSaveKeepsTheOldPlanAndFreesTheLock)
{
    write_plan("<FILE pid=\"P1\" path=\"/old.prc\" action=\"copy\" pdb_name=\"Old\"></FILE>");
    // Compared in every round, although the end of each round saves the plan again. A plan opened
    // and saved without changes must therefore leave the same bytes.
    const std::string before = read();
    for (platform::FileFault fault : {platform::FileFault::WRITE, platform::FileFault::FLUSH,
             platform::FileFault::RENAME, platform::FileFault::CREATE}) {
        SyncQueueFile plan(path());
        ASSERT_TRUE(plan.open());
        plan.add_file(entry("/new.prc", "New", SyncAction::copy), text_of("P1"));
        {
            // The scope ends before the plan is opened again, so the fault hits only this save and
            // not the checks after it.
            platform::FileFaultScope faults;
            faults.arm(fault, ENOSPC);
            EXPECT_FALSE(plan.save_and_close()) << int(fault);
        }
        // The armed ENOSPC must come out as the platform's disk-full code, and last_error must
        // still hold it after the plan has closed.
        EXPECT_EQ(plan.last_error(), platform::ERROR_DISK_FULL) << int(fault);
        EXPECT_FALSE(plan.is_open());
        EXPECT_EQ(read(), before) << int(fault);
        SyncQueueFile next(path());
        EXPECT_TRUE(next.open()) << "the lock is free after a failed save";
        EXPECT_EQ(walk(next, "P1"), std::vector<std::string> {"/old.prc|Old|0"});
        ASSERT_TRUE(next.save_and_close());
    }
}

// A file above the limit makes open fail. It is not replaced by the default, unlike small content
// without a root, so a large plan is not wiped.
TEST_F(SyncPlanTest, APlanTooLargeToReadIsRefusedAndKept)
{
    {
        std::ofstream out(m_file, std::ios::binary);
        std::string block(1 << 20, ' ');
        // Counts up to and including the limit in MiB: for a limit of N MiB it writes N + 1 blocks
        // of 1 MiB, which is above the limit.
        for (uint32_t i = 0; i <= SYNC_PLAN_MAX_BYTES >> 20; ++i)
            out << block;
    }
    const auto size = fs::file_size(m_file);
    SyncQueueFile plan(path());
    EXPECT_FALSE(plan.open());
    EXPECT_EQ(fs::file_size(m_file), size);
    // The first object is still alive here, so only an open that releases the lock on its own
    // failure lets this one get past the lock to the size check.
    SyncQueueFile again(path());
    EXPECT_FALSE(again.open()) << "still refused, and the lock was let go";
    EXPECT_NE(again.last_error(), platform::ERROR_SHARING_VIOLATION);
    fs::remove(m_file);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Size first, then malformed markup. For the second part the test pins only what must hold: the
// reading ends, the good first entry is whole, and the plan can still be changed and saved.
TEST_F(SyncPlanTest, PlansOfAnyShapeReadWithoutHarm)
{
    // 100,000 entries: every one walked, one more added once.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "<FILE pid=\"P\" path=\"/b/" + std::to_string(i)
            + ".prc\" action=\"copy\" pdb_name=\"B" + std::to_string(i) + "\"></FILE>";
    write_plan(many);
    {
        SyncQueueFile plan(path());
        ASSERT_TRUE(plan.open());
        EXPECT_EQ(walk(plan, "P").size(), 100000u);
        // A duplicate of entry 7, whose name is "B7", since names match in any case. Only the next
        // add counts, which gives 100001 elements.
        plan.add_file(entry("/b/7.prc", "b7", SyncAction::copy), text_of("P"));
        plan.add_file(entry("/b/new.prc", "New", SyncAction::copy), text_of("P"));
        ASSERT_TRUE(plan.save_and_close());
    }
    EXPECT_EQ(count("<FILE "), 100001u);

    // Attributes of any length and escape, names in any case.
    const std::string long_path(1 << 20, 'p');
    // Mixes a path of over 1 MiB, an upper-case attribute name, references to zero, to a lone
    // surrogate and to an unknown entity, a doubled attribute and a value whose closing quote is
    // missing.
    write_plan("<file PID=\"P\" path=\"/" + long_path
        + "\" action=\"copy\" pdb_name=\"&#0;&#xD800;&bogus;&amp;&#x10FFFF;\"></file>"
          "<FILE path=\"&#65;&lt;\" action=\"copy\" pdb_name=\"x\" pdb_name=\"y\"></FILE>"
          "<sync_device pid=\"P\" ebook_location=\"-1\" sync_enews=\"1 \"></sync_device>"
          "<FILE path=\"unterminated action=\"copy\" pdb_name=\"z\">");
    SyncQueueFile plan(path());
    ASSERT_TRUE(plan.open());
    const std::vector<std::string> seen = walk(plan, "P");
    ASSERT_FALSE(seen.empty());
    // The first entry belongs to P through the attribute PID, so attribute names match in any
    // case, and its path must not have been cut short.
    EXPECT_EQ(seen[0].size() > long_path.size(), true);
    // "-1" is no accepted location and reads as 0, and the trailing blank in "1 " keeps the flag
    // from reading as on.
    EXPECT_EQ(plan.ebook_location_of(text_of("P")), 0);
    EXPECT_FALSE(plan.sync_enews_of(text_of("P")));
    plan.set_device(text_of("P"), 1, true);
    ASSERT_TRUE(plan.save_and_close());
    // Reads the file again from disk, to show that a plan saved after such input still has its
    // root and the changed setting.
    SyncQueueFile again(path());
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.ebook_location_of(text_of("P")), 1);
    EXPECT_GE(again.find_root(), 0);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Without a path, the plan lies under the documents folder named by the environment, which points
// into the scratch folder here. The folders do not exist beforehand, so open or save has to make
// them.
TEST_F(SyncPlanTest, ThePlanOfTheLibraryFolderLiesInMyEBooksOfTheDocuments)
{
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", (m_folder / "docs").c_str());
    {
        SyncQueueFile plan;
        ASSERT_TRUE(plan.open());
        EXPECT_EQ(utf8_of(plan.path()), (m_folder / "docs/My eBooks/sync.xml").string());
        plan.set_device(text_of("P"), 1, false);
        ASSERT_TRUE(plan.save_and_close());
    }
    EXPECT_TRUE(fs::exists(m_folder / "docs/My eBooks/sync.xml"));
    // The lock file beside the plan stays after the close, so its presence alone does not mean
    // that the plan is held.
    EXPECT_TRUE(fs::exists(m_folder / "docs/My eBooks/sync.xml.lock"));
    SyncQueueFile explicit_path(text_of((m_folder / "docs/My eBooks/sync.xml").string()));
    ASSERT_TRUE(explicit_path.open());
    EXPECT_EQ(explicit_path.ebook_location_of(text_of("P")), 1);
    // Made while explicit_path is still open: the lock depends on the file, not on which
    // constructor found it.
    SyncQueueFile library;
    EXPECT_FALSE(library.open()) << "the same plan, so the same lock";
}

} // namespace
} // namespace quil
