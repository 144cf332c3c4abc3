// The entry point of every program: what happens before main and after it.
#pragma once

#include "common/failure.hpp"

// Installs a do-nothing handler for SIGPIPE and SIGXFSZ, so that a failed
// write is a failure like any other instead of the end of the process: a
// write to a pipe whose reader has gone fails with EPIPE (BrokenPipe), one
// past the file-size limit (RLIMIT_FSIZE, which a login class or a
// supervisor may set) with EFBIG (FileTooBig). A handler, unlike SIG_IGN,
// is reset to the default by execve, so children start with the default
// disposition. No SA_RESTART: interrupted calls come back with EINTR.
void prepare_process();

// The entry point: prepare_process, then `program_main`; a failure it returns
// is written as the error line and gives status 1, otherwise status 0.
int run_program(int argc, char** argv, Result<void> (*program_main)(int, char**));

// The same for a program with exit statuses of its own: `program_main`
// gives the status, and a failure it returns is the error line and 1.
int run_program_with_status(int argc, char** argv, Result<int> (*program_main)(int, char**));
