// A Secret Service of the test's own: a private session bus (without service
// activation, so nothing else is started on it) with gnome-keyring on it,
// its keyring unlocked and kept in a scratch folder. Tests run the code
// under test in child processes pointed at that bus, because the secrets
// library keeps its connection for the life of a process.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

namespace quil::test {

class PrivateSecretService {
public:
    PrivateSecretService() = default;
    // Stops the keyring and the bus and removes the scratch folder.
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Starts the bus and the keyring and waits until the keyring answers;
    // false (with why()) when either could not be started.
    bool start();
    const std::string& bus_address() const { return m_address; }
    const std::string& why() const { return m_why; }

private:
    void stop();

    std::string m_folder;
    std::string m_address;
    std::string m_why;
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
};

// A bus address where nothing listens: no Secret Service can be reached.
std::string unreachable_bus_address();

// Runs body in a child process whose session bus is bus_address (and that
// has no display to start a bus from); the child's exit status, -1 when it
// did not exit normally.
int run_with_bus(const std::string& bus_address, const std::function<int()>& body);

} // namespace quil::test
