// The programs' composition root. Lower layers reach a few services through
// process-wide hooks because the code that serves them stands above them:
// core's reference decoder needs the script layer's entity table, the book
// reader the database's index tables, the widgets the program's resources.
// install_process_services puts every one of them in, once, at the start of
// each program and before it starts a thread; tests call it when they want
// the real services (and may install fakes after it). The dialog kit follows
// the display: a program that shows its windows on GTK chooses that display
// first, and the start-up then installs GTK's dialog kit and GTK's menus.
//
// Hooks that only tests turn (the clocks, the allocation-failure hook) keep
// their real default and are not installed here.
#pragma once

#include <string>
#include <vector>

namespace quil {

void install_process_services();

// The services install_process_services puts in that are not in place now,
// by name; empty after it ran.
std::vector<std::string> missing_process_services();

} // namespace quil
