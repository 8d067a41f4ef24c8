// Passwords kept for the user in the desktop's Secret Service. The program's
// files never hold a password: store_secret puts it in the service under a
// new random reference and hands back that reference, a short printable
// text, which is what a file keeps; lookup_secret turns a reference back
// into the password.
//
// Where no Secret Service runs (no session bus, or nothing answers for the
// service), nothing is stored anywhere and the caller is told so; the
// password is then asked again the next time it is needed.
//
// Every call blocks on the session bus and may be made from any thread.
#pragma once

#include <string>

namespace quil::platform {

enum class SecretResult {
    OK,
    NO_SERVICE, // no Secret Service could be reached; nothing was stored
    NOT_FOUND, // the service holds nothing under the reference
    BAD_REFERENCE, // the text is not a reference store_secret gives
    FAILED, // the service refused (a locked keyring, a dismissed prompt...)
};

// Stores secret under a new reference; label is what the desktop's keyring
// shows for the item. reference is set only on OK.
SecretResult store_secret(
    const std::string& label, const std::string& secret, std::string& reference);
// The secret stored under reference; secret is set only on OK.
SecretResult lookup_secret(const std::string& reference, std::string& secret);
// Removes what is stored under reference (OK also when nothing was).
SecretResult forget_secret(const std::string& reference);
// Whether text has the form of a reference (it may still be unknown).
bool is_secret_reference(const std::string& text);

} // namespace quil::platform
