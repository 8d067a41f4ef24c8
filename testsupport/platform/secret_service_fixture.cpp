// The private Secret Service of the tests: dbus-daemon and
// gnome-keyring-daemon started as children with argument vectors.
#include "testsupport/platform/secret_service_fixture.h"

#include "platform/sys/secrets/secrets.h"
#include "testsupport/wait_until.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// Runs a private message bus with a keyring daemon on it as child processes, and runs test code in
// forked children whose environment names that bus. Starting goes in a fixed order: the folders
// and the bus configuration, then the bus, whose printed address the keyring needs in its
// environment, then a probe repeated until the keyring answers. Stopping works from the process
// ids and the folder name kept in the object, so a start that fails half way is cleared up by the
// destructor.
extern char** environ;

namespace quil::test {

namespace {

constexpr char KEYRING_PASSWORD[] = "test keyring";
// The time between two questions whether the keyring answers yet.
constexpr std::chrono::milliseconds READY_STEP {50};

// Only makes up a name; the caller creates the folder. The process id and the counter keep names
// apart between processes and within one, as in secrets-4321-0 and then secrets-4321-1.
std::string scratch_folder()
{
    static std::atomic<unsigned> serial {0};
    return (std::filesystem::temp_directory_path()
        / ("secrets-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
        .string();
}

// Spawns argv with the environment given (name=value texts added to ours)
// and, when asked, pipes for its standard input and output.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
    int* stdin_fd, int* stdout_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the raw pipe ends out of the started program, while the copies made by
    // adddup2 stay open. Otherwise the child would hold the writing end of its own input and never
    // see that input end.
    if (stdin_fd && pipe2(in, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (stdout_fd && pipe2(out, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Their notices (a bus that may not raise its file limit) are noise here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) {
        std::string text = *e;
        std::string name = text.substr(0, text.find('='));
        // DISPLAY is not passed on from our environment. A variable that env_extra also gives is
        // dropped here so that its name occurs once; the compare takes in the '=', so HOME does
        // not match HOMEPATH=x.
        bool replaced = name == "DISPLAY";
        for (const std::string& extra : env_extra)
            if (extra.compare(0, name.size() + 1, name + "=") == 0)
                replaced = true;
        if (!replaced)
            env_texts.push_back(text);
    }
    env_texts.insert(env_texts.end(), env_extra.begin(), env_extra.end());
    // These arrays point into the strings, so env_texts must be complete before the first pointer
    // is taken.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_texts)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) {
        close(in[0]);
        *stdin_fd = in[1];
    }
    // With the child's end still open here, a read from the pipe would not see the end of the
    // output when the child exits.
    if (out[1] >= 0) {
        close(out[1]);
        *stdout_fd = out[0];
    }
    return pid;
}

void end_child(pid_t& pid)
{
    // Besides making a second call do nothing, this keeps -1 away from kill(), where it means
    // every process we may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

PrivateSecretService::~PrivateSecretService()
{
    stop();
}

void PrivateSecretService::stop()
{
    // The keyring goes before the bus it talks over, and the folder last, since both of them use
    // it.
    end_child(m_keyring);
    end_child(m_bus);
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        m_folder.clear();
    }
}

bool PrivateSecretService::start()
{
    m_folder = scratch_folder();
    std::error_code error;
    for (const char* sub : {"/run", "/data", "/bus"})
        std::filesystem::create_directories(m_folder + sub, error);
    chmod((m_folder + "/run").c_str(), 0700);
    // A session bus that starts nothing on demand: only the keyring below
    // can answer for the Secret Service.
    std::string config = m_folder + "/bus.conf";
    {
        std::ofstream conf(config);
        conf << "<busconfig><type>session</type><listen>unix:dir=" << m_folder
             << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n";
    }
    int out = -1;
    m_bus = spawn({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"}, {},
        nullptr, &out);
    if (m_bus < 0 || out < 0) {
        m_why = "dbus-daemon could not be started";
        return false;
    }
    char c;
    // Blocks until the daemon has printed its line or closed its output, so the address needs no
    // waiting loop of its own.
    while (read(out, &c, 1) == 1 && c != '\n')
        m_address += c;
    close(out);
    if (m_address.empty()) {
        m_why = "dbus-daemon gave no address";
        return false;
    }
    int in = -1;
    m_keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        {"DBUS_SESSION_BUS_ADDRESS=" + m_address, "XDG_RUNTIME_DIR=" + m_folder + "/run",
            "XDG_DATA_HOME=" + m_folder + "/data", "HOME=" + m_folder},
        &in, nullptr);
    if (m_keyring < 0 || in < 0) {
        m_why = "gnome-keyring-daemon could not be started";
        return false;
    }
    (void)!write(in, KEYRING_PASSWORD, sizeof KEYRING_PASSWORD - 1);
    close(in);
    // Ready once a look-up reaches the service and finds nothing.
    const std::string probe = "secret:00000000000000000000000000000000";
    auto answers = [&] {
        return run_with_bus(m_address, [&] {
            std::string secret;
            return platform::lookup_secret(probe, secret) == platform::SecretResult::NOT_FOUND ? 0
                                                                                               : 1;
        }) == 0;
    };
    if (wait_until("the keyring on the private bus", answers,
            [] { std::this_thread::sleep_for(READY_STEP); }))
        return true;
    m_why = "the keyring never answered on the private bus";
    return false;
}

std::string unreachable_bus_address()
{
    return "unix:path=" + scratch_folder() + "/no-bus-here";
}

int run_with_bus(const std::string& bus_address, const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
        unsetenv("DISPLAY");
        // _exit leaves out the exit handlers and the buffered output copied from the parent. Only
        // the low 8 bits of the result survive, so body should return 0 to 255.
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace quil::test
