#pragma once

// Interrupts (Ctrl-C, SIGTERM, SIGHUP). The programs under test run in their
// own process groups, out of reach of the terminal's signals, so a watcher
// thread catches the signal, kills every running program and lets crosscheck
// wind down and remove its temporary files. A phase that does not look at
// interrupted() (parsing a huge manifest, rendering) is not waited for: after
// a short grace the watcher removes the registered folders itself, says
// "crosscheck: interrupted" and ends the process with 128 + the signal.

#include <sys/types.h>

#include <string>

namespace crosscheck {

// Blocks the signals in the calling thread (call it before any other thread
// starts, so all inherit the mask) and starts the watcher.
void start_interrupt_watch();
void stop_interrupt_watch();

bool interrupted();
int interrupt_signal();  // the signal that arrived, 0 if none

// Folders removed by the watcher when it ends the process (the temporary
// folder, export's staging folder).
void register_cleanup(const std::string& path);
void unregister_cleanup(const std::string& path);

void track_child(pid_t pid);
void untrack_child(pid_t pid);

}  // namespace crosscheck
