// Runs an outside program as a child process and collects both of its
// output streams, without a time limit.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

// How the child ended, decoded from its wait status.
struct Termination {
    enum class Kind { exited, signaled } kind;
    int code;  // the exit status (0 to 255) or the signal number

    bool succeeded() const { return kind == Kind::exited && code == 0; }
};

struct CommandResult {
    std::string_view stdout_bytes;  // in the arena, at most the output limit
    std::string_view stderr_bytes;
    Termination termination;
};

// Used where PATH is not set at all.
inline constexpr std::string_view default_search_path = "/usr/local/bin:/bin/:/usr/bin";

// Sets SIGCHLD to its default disposition (a caller may have left it
// ignored, and the kernel would then reap our children itself before we
// could wait for them). Called once at start, before any child.
void restore_default_child_signal();

// Starts argv[0] (found through PATH unless it holds a '/') with the
// arguments unchanged, /dev/null as standard input and a pipe for each
// output stream, and waits for it to end. More than `output_limit` bytes on
// either stream fails the run (StdoutStreamTooLong, StderrStreamTooLong);
// our ends of the pipes are closed, the child gets SIGTERM and is reaped.
// The child starts with SIGTERM at its default action and unblocked. A
// non-zero exit is not a failure here: it is in the termination.
Result<CommandResult> run_command(Arena& arena, std::span<const std::string_view> argv, std::size_t output_limit);
