// The registration with the desktop in a scratch home (XDG folders, the
// registry store, the desktop folder and documents all under it): what
// "/register" and "/unregister" write and remove, the silent renewal that
// writes nothing when all is in place, the .prc icon and the previous
// handler by a fake Palm Desktop folder, handler commands run as argument
// vectors, the user told why a foreign .prc is not opened, the older
// products removed by their own names only, the companion's subscriptions
// moved without overwriting, the news schedule kept when the user has one
// and told to a fake notifier, and the missing conduit told on the error
// stream.
#include "shell/shell_registration.h"

#include "devices/conduit_registration.h"
#include "platform/gfx/png_io.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/messages.h"
#include "platform/sys/registry_store.h"
#include "platform/ui/ipc.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "resources/icons.h"
#include "shell/command_line.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/update_schedule.h"
#include "testsupport/book_fixture.h"
#include "testsupport/bytes.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// The tests run the registration against real files and processes. The fixture points the XDG
// variables and the program's own path into a scratch folder, where the registry store lies as
// well, and small scripts take the place of outside programs and record their arguments. Message
// boxes gather in m_kit, and FakeNotifier counts schedule notices from another thread. The
// environment and the program path belong to the whole process, so TearDown has to undo what SetUp
// changed. Reading a missing file gives an empty text, so tests that care look for the file first.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& path, const std::string& text)
{
    // Parent folders are made on the way, so a test can name a nested path at once. A file that is
    // there already is replaced.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A script that writes the arguments it was given, one a line, to a file.
void write_recording_program(const fs::path& path, const fs::path& record)
{
    // The arguments go to a temporary name that is then moved into place, so a test that sees the
    // record can read it whole. A run without arguments still leaves a record, an empty one, which
    // tells it from no run at all.
    write_all(path,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string()
            + ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
    // Without the execute permission the script could be found but not started.
    fs::permissions(path, fs::perms::owner_all);
}

std::string registry_string(RegistryRoot root, const char* key_path, const char* name)
{
    RegistryKey key;
    RegistryValue value;
    // The key is opened without creating it, so looking changes nothing. The marker keeps an
    // absent value apart from one that is present and empty, a difference the redirect tests
    // depend on.
    if (!registry_open_key(root, key_path, false, key) || !registry_read_value(key, name, value))
        return "<missing>";
    std::string text(value.data.begin(), value.data.end());
    // String values are stored with their closing null, which has to go before the text can be
    // compared with a plain string.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

void set_registry_string(
    RegistryRoot root, const char* key_path, const char* name, const std::string& text)
{
    RegistryKey key;
    ASSERT_TRUE(registry_open_key(root, key_path, true, key));
    // The length counts the closing null: "/old" is stored as five bytes.
    ASSERT_TRUE(
        registry_write_value(key, name, REG_TYPE_STRING, text.c_str(), uint32_t(text.size() + 1)));
}

std::string icon_png(uint32_t id)
{
    const fs::path out = test::scratch_path("icon.png");
    // The expected icon goes through the same loading and encoding as any saved surface, so the
    // tests can compare whole files byte for byte. The size 48 matches the 48x48 folder the icons
    // are installed in.
    SurfaceRef icon = load_icon_resource(id, 48);
    EXPECT_TRUE(icon && save_png(*icon, out.string()));
    const std::string bytes = read_all(out);
    fs::remove(out);
    return bytes;
}

// A window of the notifier's class on a thread of its own, counting the
// schedule's change notices.
class FakeNotifier {
public:
    FakeNotifier()
    {
        // The lock is taken before the thread starts and let go only by the wait below, so the
        // thread cannot set its results until the constructor is waiting for them.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_thread = std::thread([this] {
            WindowClass cls;
            // This name only serves to create the window. Others find the notifier by the claim on
            // NOTIFIER_WINDOW_CLASS further down.
            cls.name = "QuilFakeNotifier";
            cls.proc = &FakeNotifier::proc;
            // A second FakeNotifier in the same process finds the class registered already and
            // must not register it again.
            if (!is_class_registered(cls.name))
                (void)register_class(cls);
            // The window is created on the thread that runs the message loop below, so its
            // messages are handled there while the test goes on.
            WindowHandle w = create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_window = w;
                // Both steps have to succeed: the claim takes the name, and publishing ties this
                // window to it. A test asks published() first, since without it a missing notice
                // would prove nothing.
                m_published = m_claim.claim(NOTIFIER_WINDOW_CLASS) == IpcResult::OK
                    && m_claim.publish(w) == IpcResult::OK;
                m_ready = true;
            }
            m_ready_cv.notify_all();
            Message msg;
            while (get_message(msg, nullptr, 0, 0) > 0)
                (void)dispatch_message(msg);
            // The claim is withdrawn before the window is destroyed, so the name does not point to
            // a window that is gone.
            m_claim.withdraw();
            (void)destroy_window(w);
        });
        // The condition is tested as well as the signal, so a wake-up without cause does not let
        // the constructor return early.
        m_ready_cv.wait(lock, [this] { return m_ready; });
    }
    ~FakeNotifier()
    {
        (void)post_message(m_window, WM_QUIT, 0, 0);
        // The quit message ends the loop, and the join waits for the clean-up after it. The
        // members the thread uses must not go before that, and a std::thread destroyed while
        // joinable ends the program.
        m_thread.join();
    }
    // Needs no lock: the value is set before m_ready, and the constructor has waited for that
    // under the mutex.
    bool published() const { return m_published; }
    // The count belongs to the process and is not reset, so a test takes a reading first and
    // compares against it.
    static int notices() { return s_notices; }

private:
    static intptr_t proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
    {
        // Only this message with both parameters zero is counted, so other traffic to the window
        // does not disturb the numbers.
        if (m == WM_APP + 1 && wp == 0 && lp == 0)
            ++s_notices;
        return def_window_proc(w, m, wp, lp);
    }
    static inline std::atomic<int> s_notices {0};
    std::mutex m_mutex;
    std::condition_variable m_ready_cv;
    bool m_ready = false, m_published = false;
    WindowHandle m_window = nullptr;
    InstanceClaim m_claim;
    std::thread m_thread;
};

class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        m_root = test::scratch_path("registration");
        for (const char* sub : {"data", "config", "desktop", "docs", "run", "program"})
            fs::create_directories(m_root / sub);
        // The XDG rules ask that the runtime folder be open to its owner alone, and a new folder
        // usually has wider permissions.
        fs::permissions(m_root / "run", fs::perms::owner_all);
        // The objects are kept in m_env because the variables must stay set after SetUp returns,
        // for the whole test.
        m_env.push_back(std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", path("data").c_str()));
        m_env.push_back(
            std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", path("config").c_str()));
        m_env.push_back(
            std::make_unique<test::ScopedEnv>("XDG_DESKTOP_DIR", path("desktop").c_str()));
        m_env.push_back(
            std::make_unique<test::ScopedEnv>("XDG_DOCUMENTS_DIR", path("docs").c_str()));
        m_env.push_back(std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", path("run").c_str()));
        // The old path has to be read before the new one is set below, or TearDown would have
        // nothing to put back.
        module_file_path(m_old_module);
        // An empty file is enough for the reader and the conduit library, which the tests look at
        // only as paths. The notifier has to be a program that runs, since registering starts it.
        write_all(m_root / "program" / "reader", "");
        write_all(m_root / "program" / CONDUIT_LIBRARY, "");
        write_recording_program(m_root / "program" / NOTIFIER_PROGRAM, m_root / "notifier-args");
        set_module_file_path(path_from_utf8(path("program/reader")));
    }
    void TearDown() override
    {
        set_module_file_path(m_old_module);
        m_env.clear();
        // With an error code the removal does not throw, so a file left behind cannot turn a
        // passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string path(const std::string& sub) const { return (m_root / sub).string(); }
    fs::path data(const std::string& sub) const { return m_root / "data" / sub; }
    std::string reader_value(RegistryRoot root, const char* name) const
    {
        return registry_string(root, READER_REGISTRY_KEY, name);
    }
    // The fake Palm Desktop: its folder named in the store, its install tool
    // recording what it was started with.
    fs::path palm_desktop()
    {
        const fs::path folder = m_root / "Palm";
        write_recording_program(folder / "QuickInstall.exe", m_root / "palm-args");
        set_registry_string(
            RegistryRoot::CURRENT_USER, PALM_DESKTOP_KEY, PALM_DESKTOP_VALUE, folder.string());
        return folder;
    }
    std::string palm_arguments()
    {
        const fs::path record = m_root / "palm-args";
        // The tool runs as a process of its own, so its record may come a little after the call
        // that started it. If it does not come in time the empty text fails the caller's
        // comparison.
        if (!test::wait_until("the install tool's run", [&] { return fs::exists(record); }))
            return {};
        const std::string text = read_all(record);
        // Removed so that the next case waits for its own run and does not read this one's
        // arguments.
        fs::remove(record);
        return text;
    }

    fs::path m_root;
    std::vector<std::unique_ptr<test::ScopedEnv>> m_env;
    String m_old_module;
    FakeDialogKit m_kit;
};

// Paths relative to the scratch folder. The first test uses the list in both directions, present
// after registering and gone after removing, so a file added to the registration is covered by one
// more line here.
const char* const REGISTERED_FILES[] = {
    "data/applications/quillstone-reader.desktop",
    "data/mime/packages/quillstone-reader.xml",
    "data/icons/hicolor/48x48/mimetypes/application-x-quillstone-ebook.png",
    "data/icons/hicolor/48x48/mimetypes/application-x-quillstone-quilbook.png",
    "data/icons/hicolor/48x48/mimetypes/application-x-quillstone-subscription.png",
    "config/autostart/quillstone-reader-notifications.desktop",
};

TEST_F(Registration, RegisteringWritesTheWholeSetAndRemovingTakesItAway)
{
    EXPECT_TRUE(register_shell_integration(false));
    for (const char* file : REGISTERED_FILES)
        EXPECT_TRUE(fs::exists(m_root / file)) << file;
    const std::string program = path("program/reader");
    // The two redirect values are expected as present and empty, not as "<missing>": no install
    // tool is set up in this test, so there is no earlier handler to name.
    struct Value {
        RegistryRoot root;
        const char* name;
        std::string text;
    } values[] = {
        {RegistryRoot::CURRENT_USER, VALUE_PATH, program},
        {RegistryRoot::LOCAL_MACHINE, VALUE_FULL_NAME, program},
        {RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_COMMAND, ""},
        {RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_NAME, ""},
    };
    for (const Value& v : values)
        EXPECT_EQ(reader_value(v.root, v.name), v.text) << v.name;
    EXPECT_EQ(update_days(), WEEKDAYS);
    // The time is held to a range and not to one value: the earliest minute is allowed, the one at
    // the end of the spread is not.
    EXPECT_GE(update_time(), int32_t(SCHEDULE_EARLIEST));
    EXPECT_LT(update_time(), int32_t(SCHEDULE_EARLIEST + SCHEDULE_SPREAD));
    EXPECT_EQ(path_to_utf8(registered_conduit_library()),
        path(std::string("program/") + CONDUIT_LIBRARY));
    {
        // The block closes the settings again before the registration is removed. The schedule
        // must be the same here as the one update_days and update_time give.
        ReaderSettings settings;
        int32_t days = 0, minutes = 0;
        EXPECT_TRUE(ReaderSettings::get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, days));
        EXPECT_TRUE(ReaderSettings::get_int(SECTION_ENEWS, KEY_UDPDATE_TIME, minutes));
        EXPECT_EQ(days, int32_t(WEEKDAYS));
        EXPECT_EQ(minutes, update_time());
    }
    const std::string entry = read_all(data("applications/quillstone-reader.desktop"));
    // The program path is quoted as one word, and %f is the entry format's mark for a single file
    // name.
    EXPECT_NE(entry.find("Exec=\"" + program + "\" %f\n"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=application/x-quillstone-ebook;application/x-quillstone-"
                         "quilbook;application/x-quillstone-subscription;\n"),
        std::string::npos);
    EXPECT_NE(entry.find("[Desktop Action open]\nName=Open\n"), std::string::npos);
    const std::string autostart
        = read_all(m_root / "config/autostart/quillstone-reader-notifications.desktop");
    EXPECT_NE(autostart.find("Name=Quillstone Reader Notifications\n"), std::string::npos);
    EXPECT_NE(autostart.find("Exec=\"" + path("program/Traynotifier") + "\"\n"), std::string::npos);
    // Comparing the whole file shows that the right icon was written, not merely that some icon is
    // there.
    EXPECT_EQ(read_all(data("icons/hicolor/48x48/mimetypes/application-x-quillstone-ebook.png")),
        icon_png(200));
    EXPECT_EQ(
        read_all(data("icons/hicolor/48x48/mimetypes/application-x-quillstone-subscription.png")),
        icon_png(214));
    EXPECT_TRUE(m_kit.boxes.empty());
    // The notifier was started, without arguments.
    EXPECT_TRUE(test::wait_until(
        "the notifier's start", [&] { return fs::exists(m_root / "notifier-args"); }));
    // An empty text would also come from a missing file, so it is the wait above that proves the
    // start and this line that proves there were no arguments.
    EXPECT_EQ(read_all(m_root / "notifier-args"), "");

    EXPECT_TRUE(unregister_shell_integration());
    for (const char* file : REGISTERED_FILES)
        EXPECT_FALSE(fs::exists(m_root / file)) << file;
    EXPECT_FALSE(registry_key_exists(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY));
    EXPECT_FALSE(registry_key_exists(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY));
    EXPECT_TRUE(registered_conduit_library().is_empty());
    // Passes both when the list is gone and when it stays without the reader's entries, since a
    // missing file reads as empty.
    EXPECT_EQ(read_all(m_root / "config/mimeapps.list").find("quillstone"), std::string::npos);
}

TEST_F(Registration, TheSilentRenewalWritesNothingWhenAllIsInPlace)
{
    ASSERT_TRUE(register_shell_integration(false));
    std::vector<fs::file_time_type> before;
    // One file of each kind the registration leaves: the entry, the types, the cache built from
    // them, an icon, the default programs and the machine's part of the registry store.
    const std::vector<fs::path> watched = {data("applications/quillstone-reader.desktop"),
        data("mime/packages/quillstone-reader.xml"), data("mime/mime.cache"),
        data("icons/hicolor/48x48/mimetypes/application-x-quillstone-ebook.png"),
        m_root / "config/mimeapps.list", m_root / "config/quillstone/HKEY_LOCAL_MACHINE.reg"};
    for (const fs::path& p : watched)
        before.push_back(fs::last_write_time(p));
    // Every file changed since would show a later time than this.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(register_shell_integration(true));
    // Write times are compared and not contents, because a renewal that wrote the same bytes again
    // would go unseen otherwise.
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_EQ(fs::last_write_time(watched[i]), before[i]) << watched[i];

    // A file gone is written again by the next start.
    fs::remove(data("mime/packages/quillstone-reader.xml"));
    (void)register_shell_integration(true);
    EXPECT_TRUE(fs::exists(data("mime/packages/quillstone-reader.xml")));
}

TEST_F(Registration, APalmDesktopBeforeTheReaderGivesTheBooksItsIconAndKeepsTheTypes)
{
    // The tool's folder has to be in the store before the types are registered, since it is then
    // that the earlier handler is looked for.
    const fs::path palm = palm_desktop();
    ASSERT_TRUE(register_file_types(true));
    // The command is the quoted tool followed by the quoted place for the file, in the form the
    // next test runs.
    EXPECT_EQ(reader_value(RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_COMMAND),
        "\"" + (palm / "QuickInstall.exe").string() + "\" \"%1\"");
    EXPECT_EQ(reader_value(RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_NAME), "prcFile");
    // Only the first book type takes the other icon. The second keeps icon 200, which in the first
    // test went to the first type.
    EXPECT_EQ(read_all(data("icons/hicolor/48x48/mimetypes/application-x-quillstone-ebook.png")),
        icon_png(ICON_PALM_BOOK));
    EXPECT_EQ(read_all(data("icons/hicolor/48x48/mimetypes/application-x-quillstone-quilbook.png")),
        icon_png(200));

    // With a previous handler the types stay known; the reader's entry goes.
    ASSERT_TRUE(register_file_types(false));
    EXPECT_TRUE(fs::exists(data("mime/packages/quillstone-reader.xml")));
    EXPECT_FALSE(fs::exists(data("applications/quillstone-reader.desktop")));
    // Removing deletes the two values outright, where registering without an earlier handler
    // leaves them empty.
    EXPECT_EQ(reader_value(RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_COMMAND), "<missing>");
    EXPECT_EQ(reader_value(RegistryRoot::LOCAL_MACHINE, VALUE_REDIRECT_NAME), "<missing>");
}

TEST_F(Registration, AForeignPrcGoesToTheInstallToolAsOneArgument)
{
    const fs::path tool = palm_desktop() / "QuickInstall.exe";
    // The name holds a space, both kinds of quote, a semicolon and a command substitution. A shell
    // would split or expand it, so its arrival unchanged on one line shows that no shell came
    // between.
    const std::string book = path("my books/it's \"odd\"; $(x).prc");
    // The script writes one line for each argument. The second command has no place for the file,
    // so the path is added at the end; in the third the place is not quoted and the path still
    // arrives as one argument, between "-q" and "-x".
    struct Case {
        std::string command, received;
    } cases[] = {
        {"\"" + tool.string() + "\" \"%1\"", book + "\n"},
        {"\"" + tool.string() + "\"", book + "\n"},
        {"\"" + tool.string() + "\" -q %1 -x", "-q\n" + book + "\n-x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        set_registry_string(
            RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_COMMAND, c.command);
        EXPECT_TRUE(redirect_to_previous_handler(path_from_utf8(book)));
        EXPECT_EQ(palm_arguments(), c.received);
    }
    EXPECT_TRUE(m_kit.boxes.empty());
}

TEST_F(Registration, WithoutAPreviousHandlerTheUserIsToldWhyTheFileIsNotOpened)
{
    // A sound database in every respect but its type and creator, so the only reason left to
    // refuse it is that it belongs to another program.
    test::PdbImage other = test::palmdoc_document("not ours", false);
    other.type = "DATA";
    other.creator = "XyZz";
    test::Bytes cut = test::palmdoc_document("text", false).build();
    cut.resize(90); // the record list runs past the end
    test::PdbImage damaged; // a book of the reader whose first record is no header
    damaged.records = {test::bytes("garbage")};
    // The cases go from no content, through bytes that cannot be read as a database, to a broken
    // book and a whole database of someone else. Each must give its own reason, so a check moved
    // ahead of another would show as the wrong text.
    struct Case {
        const char* name;
        test::Bytes bytes;
        const char16_t* reason;
    } cases[] = {
        {"empty.prc", {}, u"the file is empty."},
        {"random.prc", test::Bytes(300, 0x5A), u"it is not a Palm database."},
        {"cut.prc", cut, u"it is not a Palm database."},
        {"damaged.prc", damaged.build(), u"the file is damaged."},
        {"other.prc", other.build(),
            u"it is a database of another program, and no program for it is known."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_root / c.name;
        write_all(file, std::string(c.bytes.begin(), c.bytes.end()));
        // Cleared for each case, so the count below is of this case's boxes alone.
        m_kit.boxes.clear();
        EXPECT_FALSE(redirect_to_previous_handler(path_from_utf8(file.string())));
        // Stops the test when there is no box, since the lines below read the first one.
        ASSERT_EQ(m_kit.boxes.size(), 1u);
        EXPECT_EQ(m_kit.boxes[0].text,
            utf16_of(path_from_utf8(file.string())) + u" cannot be opened: " + c.reason);
        // No window is open at this point, so the box must be shown without an owner.
        EXPECT_EQ(m_kit.boxes[0].owner, nullptr);
    }
    // A stored command of another program is not run: only install tools are.
    set_registry_string(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_COMMAND,
        "/bin/sh -c \"touch " + path("ran") + "\"");
    m_kit.boxes.clear();
    // The file is still there from the loop above, so the refusal comes from the stored command
    // and not from a missing file.
    EXPECT_FALSE(redirect_to_previous_handler(path_from_utf8(path("other.prc"))));
    EXPECT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(m_root / "ran"));
}

TEST(CommandArguments, WordsQuotesAndThePathAsOneWord)
{
    // The path holds a space and a semicolon and must stay one word wherever it lands: alone,
    // inside a longer word as in "--in=%1", or added at the end when the command has no place for
    // it. An unclosed quote, an empty or blank command and an empty program name are refused.
    struct Case {
        std::u16string command;
        bool ok;
        std::vector<std::string> words;
    } cases[] = {
        {u"\"/a b/tool\" \"%1\"", true, {"/a b/tool", "/x y;z"}},
        {u"/tool %1", true, {"/tool", "/x y;z"}},
        {u"/tool", true, {"/tool", "/x y;z"}},
        {u"/tool -a \"--in=%1\" %1", true, {"/tool", "-a", "--in=/x y;z", "/x y;z"}},
        {u"\"/tool", false, {}},
        {u"", false, {}},
        {u"  ", false, {}},
        {u"\"\" %1", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(command_arguments(c.command, u"/x y;z", words), c.ok);
        // After a refusal only the result counts; what the list then holds is not laid down.
        if (c.ok) {
            EXPECT_EQ(words, c.words);
        }
    }
}

TEST(DesktopExecWord, QuotedAndEscapedAsTheEntryFormatAsks)
{
    // The value is unescaped twice when the entry is read, once as a string and once as a quoted
    // argument. A quote, dollar sign or backquote therefore gets two backslashes before it, and a
    // backslash becomes four. A percent sign is doubled, since a single one starts a field code. A
    // path with a line break and an empty path are refused.
    struct Case {
        std::string path;
        bool ok;
        std::string word;
    } cases[] = {
        {"/usr/bin/reader", true, "\"/usr/bin/reader\""},
        {"/opt/my reader/reader", true, "\"/opt/my reader/reader\""},
        {"/a\"b$c`d\\e%f", true, "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\""},
        {"/a\nb", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string word;
        EXPECT_EQ(desktop_exec_word(c.path, word), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(word, c.word);
        }
    }
}

TEST_F(Registration, TheOlderReaderLosesOnlyItsOwnFilesAndEndsWhenRunning)
{
    const fs::path program = m_root / "program";
    // The program folder gets a mix: files the older reader is known by, and others that merely
    // have similar names or endings. The removal goes by exact names, so the second kind must
    // stay.
    for (const char* name : {"quilbook.ico", "quilbook.ini", "uninstall/setup.log", "quilhelp.prc",
             "mine.prc", "notes.pdb", "drivers.sys", "extras.cab"})
        write_all(program / name, "x");
    write_all(m_root / "data/applications/Quillstone/Quillstone Reader PC.desktop", "x");
    write_all(m_root / "desktop/Quillstone Reader PC.desktop", "x");
    set_registry_string(
        RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\QuillStone\\Quillstone Reader PC", "Path", "/old");

    // The older reader, running: a process of its own with its window
    // published under its class; its Exit command ends it.
    int ready[2];
    // The child reports through the pipe once its window is published. Without that the parent
    // could look for the older reader before there was one to find.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t older = fork();
    // The child leaves only through _exit, so it does not return into the test or run TearDown,
    // which would delete the scratch folder under the parent.
    if (older == 0) {
        WindowClass cls;
        cls.name = "QuilOlderReader";
        cls.proc = [](WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
            // Ending with 0 is kept for a command message. A loop that ends in another way goes on
            // to the exit with 1 below, so the status tells the parent how the process ended.
            if (m == WM_COMMAND)
                _exit(0);
            return def_window_proc(w, m, wp, lp);
        };
        (void)register_class(cls);
        WindowHandle w = create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
        InstanceClaim claim;
        const char c = claim.claim(OLDER_READER_WINDOW_CLASS) == IpcResult::OK
                && claim.publish(w) == IpcResult::OK
            ? 'y'
            : 'n';
        (void)!write(ready[1], &c, 1);
        Message msg;
        while (get_message(msg, nullptr, 0, 0) > 0)
            (void)dispatch_message(msg);
        _exit(1);
    }
    char c = 'n';
    // Blocks until the child has written its byte, which is 'y' only if both the claim and the
    // publishing worked.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(c, 'y');

    EXPECT_TRUE(remove_previous_reader());
    int status = -1;
    // Waiting collects the child, so no dead process is left over, and gives the status: an
    // ordinary exit with 0 means the command reached it and it was not killed by a signal.
    EXPECT_EQ(waitpid(older, &status, 0), older);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The "uninstall" folder held nothing but its log and must go with it.
    for (const char* gone : {"quilbook.ico", "quilbook.ini", "uninstall"})
        EXPECT_FALSE(fs::exists(program / gone)) << gone;
    // The present reader and its conduit library lie in the same folder and must outlast the
    // removal as well.
    for (const char* kept : {"quilhelp.prc", "mine.prc", "notes.pdb", "drivers.sys", "extras.cab",
             "reader", CONDUIT_LIBRARY})
        EXPECT_TRUE(fs::exists(program / kept)) << kept;
    EXPECT_FALSE(fs::exists(m_root / "data/applications/Quillstone/Quillstone Reader PC.desktop"));
    EXPECT_FALSE(fs::exists(m_root / "desktop/Quillstone Reader PC.desktop"));
    EXPECT_FALSE(registry_key_exists(
        RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\QuillStone\\Quillstone Reader PC"));
}

TEST_F(Registration, TheCompanionsSubscriptionsMoveUnderNamesOfTheirOwn)
{
    const fs::path companion = m_root / "FeedHarbor" / "FeedHarbor";
    write_recording_program(companion, m_root / "companion-args");
    write_all(companion.parent_path() / "config.xml", "x");
    write_all(companion.parent_path() / "Cradlelink.dll", "x");
    // The first two files share a base name and have to keep sharing it after the move. The third
    // lies in a subfolder, and the text file is not a subscription.
    write_all(companion.parent_path() / "Data/world.enews", "new world");
    write_all(companion.parent_path() / "Data/world.xsl", "new style");
    write_all(companion.parent_path() / "Data/sport/match.enews", "match");
    write_all(companion.parent_path() / "Data/notes.txt", "not news");
    String news;
    ASSERT_TRUE(news_folder(news));
    const fs::path target = path_to_utf8(news);
    // Two names are taken beforehand: "world" by a subscription and "world_0" by a style file
    // alone, so the first number free for both files of the pair is 1.
    write_all(target / "world.enews", "old world");
    write_all(target / "world_0.xsl", "taken");
    set_registry_string(
        RegistryRoot::CURRENT_USER, COMPANION_KEY, COMPANION_VALUE, companion.string());

    EXPECT_TRUE(remove_previous_companion());
    // Read without waiting, so the companion must have finished its run by the time the call
    // returns.
    EXPECT_EQ(read_all(m_root / "companion-args"), "-k\n");
    struct Expected {
        const char* name;
        // The old files keep their text, the pair arrives together as "world_1", and the file from
        // the subfolder lands directly in the target folder under its own name.
        const char* text;
    } files[] = {{"world.enews", "old world"}, {"world_0.xsl", "taken"},
        {"world_1.enews", "new world"}, {"world_1.xsl", "new style"}, {"match.enews", "match"}};
    for (const Expected& e : files)
        EXPECT_EQ(read_all(target / e.name), e.text) << e.name;
    EXPECT_FALSE(fs::exists(target / "notes.txt"));
    // This name was free for the subscription alone, but taking it would have parted the file from
    // its style, whose "world_0" was in use.
    EXPECT_FALSE(fs::exists(target / "world_0.enews"));
    for (const char* gone : {"FeedHarbor", "Data", "config.xml", "Cradlelink.dll"})
        EXPECT_FALSE(fs::exists(companion.parent_path() / gone)) << gone;

    // A record that names some other file leaves it and its folder alone.
    write_all(m_root / "elsewhere/notes.txt", "mine");
    write_all(m_root / "elsewhere/Data/keep.enews", "mine");
    set_registry_string(RegistryRoot::CURRENT_USER, COMPANION_KEY, COMPANION_VALUE,
        (m_root / "elsewhere/notes.txt").string());
    // Still a success: a record that does not lead to the companion means there is nothing to
    // remove, not that the removal failed.
    EXPECT_TRUE(remove_previous_companion());
    EXPECT_TRUE(fs::exists(m_root / "elsewhere/notes.txt"));
    EXPECT_TRUE(fs::exists(m_root / "elsewhere/Data/keep.enews"));
}

TEST_F(Registration, AScheduleTheUserChoseStaysAndTheNotifierIsToldOfChanges)
{
    // The notifier has to be published before the first change, or the notice would have nowhere
    // to go.
    FakeNotifier notifier;
    ASSERT_TRUE(notifier.published());
    ASSERT_TRUE(write_install_paths(true));
    // The count may already hold notices from other tests in the process, so the checks below are
    // made against this reading.
    const int before = FakeNotifier::notices();
    ASSERT_TRUE(set_update_schedule(4, 600));
    // Checked at once, so the notice has to be handled before set_update_schedule returns.
    EXPECT_EQ(FakeNotifier::notices(), before + 1);
    EXPECT_TRUE(set_notifier_autostart(true));
    EXPECT_EQ(update_days(), 4u);
    EXPECT_EQ(update_time(), 600);
    // Autostart found a schedule and changed nothing, so there is no second notice.
    EXPECT_EQ(FakeNotifier::notices(), before + 1);
    // Nor is the settings file made just to copy a schedule that was already chosen.
    EXPECT_FALSE(fs::exists(data("Quillstone/quilreader.xml")));

    // Without one the weekday schedule is set, the notifier told, and the
    // settings file gains it with what it held kept.
    ASSERT_TRUE(write_install_paths(false));
    ASSERT_TRUE(write_install_paths(true));
    {
        ReaderSettings settings;
        ReaderSettings::set_int(SECTION_READER, u"Kept", 7);
        // Saved inside the block, so the value is on the disk and this object is gone before the
        // autostart call changes the same file.
        ASSERT_TRUE(settings.save());
    }
    EXPECT_TRUE(set_notifier_autostart(true));
    EXPECT_EQ(update_days(), WEEKDAYS);
    // One notice for the schedule set by hand and one for the weekday schedule; rewriting the
    // install paths added none.
    EXPECT_EQ(FakeNotifier::notices(), before + 2);
    ReaderSettings settings;
    int32_t kept = 0, days = 0;
    EXPECT_TRUE(ReaderSettings::get_int(SECTION_READER, u"Kept", kept));
    EXPECT_EQ(kept, 7);
    EXPECT_TRUE(ReaderSettings::get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, days));
    EXPECT_EQ(days, int32_t(WEEKDAYS));
}

TEST_F(Registration, AMissingConduitIsToldOnTheErrorStreamByRegisterAndNoBox)
{
    // SetUp puts the library there, so it has to be taken away to get the failure.
    fs::remove(m_root / "program" / CONDUIT_LIBRARY);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(register_conduit(true));
    const std::string said = testing::internal::GetCapturedStderr();
    // The message has to name the missing library, so that whoever runs the command can tell what
    // to look for.
    EXPECT_NE(said.find(CONDUIT_LIBRARY), std::string::npos);
    EXPECT_TRUE(m_kit.boxes.empty());
    testing::internal::CaptureStderr();
    // With the second argument set the call still fails but says nothing, as a renewal at start
    // needs.
    EXPECT_FALSE(register_conduit(true, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Removing succeeds although nothing was registered and the library is gone, so an
    // unregistration does not depend on a complete installation.
    EXPECT_TRUE(register_conduit(false));
}

} // namespace
} // namespace quil
