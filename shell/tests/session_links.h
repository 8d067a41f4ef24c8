// What the shell's tests ask of a reader session, kept out of their own
// files: the page browser's names would meet the shell's in one unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

class ReaderSession;

namespace test {

// Follows the link in the session's main window as a link on its page is
// followed; true when the window shows what it leads to.
bool open_session_link(ReaderSession& session, const std::u16string& link);
// Whether the session's documents hold the file of the path open.
bool session_holds_open(ReaderSession& session, const std::string& path);
// The services the start-up lends the session's documents that are not in
// place, by name.
std::vector<std::string> session_services_missing(ReaderSession& session);
// Looks the word up as the main window's controller does for a selection
// in English (the lookup command); true when an answer was shown.
bool look_up_in_session(ReaderSession& session, const std::u16string& word);
// The link of the document the session's main window shows.
std::u16string session_shown_link(ReaderSession& session);
// How many reader commands the session's main window has queued for its
// timer and not run yet (an opening queues some, the page's keyboard focus
// among them); -1 without a main window's reader controller.
int commands_waiting(ReaderSession& session);
// The file of an English-English dictionary book titled title, with the
// headwords "bank" (twice), "bat", "cat" and "dog".
std::vector<uint8_t> english_dictionary_book(const std::string& title);

} // namespace test
} // namespace quil
