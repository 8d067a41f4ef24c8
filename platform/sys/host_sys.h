// What the system says of the computer and its user: the machine's own
// identifier, the computer's name and the user's login name.
#pragma once

#include <string>

namespace quil::platform {

// The first 16 characters of /etc/machine-id; "" when it cannot be read.
std::string machine_identifier();
// The host name, cut to 15 bytes; "" when unknown.
std::string computer_name();
// The login name of the running user from the password database, else
// $USER; "" when unknown.
std::string user_name();

} // namespace quil::platform
