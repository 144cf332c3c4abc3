// The entry point of both programs: what happens before main and after it.
#pragma once

#include "common/failure.hpp"

// Installs a do-nothing SIGPIPE handler: a write to a pipe whose reader has
// gone then fails with EPIPE (BrokenPipe) instead of killing the process.
// A handler, unlike SIG_IGN, is reset to the default by execve, so children
// start with the default disposition.
void prepare_process();

// The entry point: prepare_process, then `program_main`; a failure it returns
// is written as the error line and gives status 1, otherwise status 0.
int run_program(int argc, char** argv, Result<void> (*program_main)(int, char**));
