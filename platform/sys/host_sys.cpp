// The computer's identifier and name and the user's name, over POSIX.
#include "platform/sys/host_sys.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace quil::platform {

std::string machine_identifier()
{
    std::ifstream in("/etc/machine-id");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    std::string id;
    for (char c : line) {
        // Stops after 16 characters, so the rest of the line is not checked. A shorter line of
        // valid digits comes back whole.
        if (id.size() == 16)
            break;
        // The file holds lower-case hexadecimal; anything else is not an id.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::string();
        id += c;
    }
    return id;
}

std::string computer_name()
{
    // Zero-filled with the last byte held back, so the text is terminated even when the system
    // cuts a long name.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    std::string text(name);
    if (text.size() > 15)
        text.resize(15);
    return text;
}

std::string user_name()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null, so both are tested. pw_name points into
    // buffer and is copied out on return.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

} // namespace quil::platform
