// Runs an outside program as a child process and collects both of its
// output streams, without a time limit unless the caller gives one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "common/path_buffer.hpp"

// How the child ended, decoded from its wait status.
struct Termination {
    enum class Kind { exited, signaled } kind;
    int code;  // the exit status (0 to 255) or the signal number

    bool succeeded() const { return kind == Kind::exited && code == 0; }
};

// A child that has been started and not yet reaped. Reaping consumes it
// (`std::move(child).wait()`), and nothing else can signal it, so no signal
// can reach an id that the kernel may have handed to another process. One
// that is dropped unreaped is ended: SIGTERM, then SIGCONT (a stopped
// process does not act on SIGTERM until it runs again), then the reap.
// It is neither copied nor moved: the one object that holds the id is the
// only one that can wait for it.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(ChildProcess&&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Waits for the child to end (an interrupted wait is repeated) and reaps
    // it. ECHILD, a child that is no longer ours, is ProcessNotFound; so is
    // a second wait, which never reaches waitpid: with the id gone, it
    // would wait for whichever child of ours ends next. With a deadline (on
    // the monotonic clock, in nanoseconds) a child still running then is
    // killed (SIGKILL) and reaped: TimedOut.
    Result<Termination> wait(std::uint64_t deadline_ns = 0) &&;
    // SIGKILL now, for a child that is given up on before it is reaped.
    void kill_now();

private:
    pid_t pid_;  // 0 once reaped
};

// The most bytes accepted on each output stream; one more fails the run.
struct StreamLimits {
    std::size_t stdout_bytes;
    std::size_t stderr_bytes;
};

struct CommandResult {
    std::string_view stdout_bytes;  // in the arena, at most the limit
    std::string_view stderr_bytes;
    Termination termination;
};

// A program's path as it was started: PATH_MAX less the terminator, the
// most that a directory of the search and the name may take together.
using ProgramPath = PathBuffer<4095>;

// Used where PATH is not set at all.
inline constexpr std::string_view default_search_path = "/usr/local/bin:/bin/:/usr/bin";

// The directories a program name is searched in: PATH's value, or
// default_search_path where PATH is not set (a set but empty PATH is empty).
std::string_view program_search_path();

// Starts argv[0] (found through PATH unless it holds a '/') with the
// arguments unchanged and waits for it to end. The child gets /dev/null as
// standard input, a pipe for each output stream and no other descriptor of
// ours; SIGTERM at its default action and unblocked, and the rest of our
// caller's signal state (an ignored SIGHUP stays ignored). Output over a
// limit fails the run (StdoutStreamTooLong, StderrStreamTooLong): our ends
// of the pipes are closed and the child is ended and reaped. A non-zero
// exit is not a failure here: it is in the termination. SIGCHLD is set
// back to its default disposition first, and stays so. `started`, when
// given, receives the path that was executed (argv[0] itself when it holds
// a '/', else the directory of the search that had it). `time_limit_ns`,
// when not 0, bounds the whole run: a child that has not ended by then is
// killed and reaped, and the run fails with TimedOut.
Result<CommandResult> run_command(Arena& arena, std::span<const std::string_view> argv, StreamLimits limits,
                                  ProgramPath* started = nullptr, std::uint64_t time_limit_ns = 0);
