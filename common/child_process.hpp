// The system calls on child processes: waiting for one to end.
#pragma once

#include <sys/types.h>

#include "common/failure.hpp"

// Waits for the child to end and reaps it: its wait status. ECHILD (no such
// child: it was reaped already, by us or by the kernel) is ProcessNotFound;
// the process id must then never be used again.
Result<int> wait_for_child(pid_t child);

// Sends SIGTERM to a child that has not been reaped yet, then reaps it.
// Only for a live child of ours: a reaped one's id may belong to another
// process by now.
void terminate_child(pid_t child);
