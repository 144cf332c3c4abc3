#include "common/command_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/clock.hpp"
#include "common/io.hpp"
#include "common/os_error.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

extern char** environ;

namespace {

// posix_spawn's file actions and attributes report their own failures as
// error numbers; the only one they have is running out of memory.
Result<void> spawn_setup_step(int error_number) {
    if (error_number == 0) return {};
    return fail(error_number == ENOMEM ? FailureKind::OutOfMemory : FailureKind::Unexpected);
}

// The file actions and attributes of every child (see run_command): SIGTERM
// is set to its default and unblocked so that the signal that ends a child
// we give up on always works; a SIGINT or SIGHUP that a shell or nohup
// ignores is meant to stay ignored. (Handlers, such as ours for SIGPIPE and
// SIGXFSZ, are reset by execve.)
class SpawnSetup {
public:
    SpawnSetup() {
        actions_ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributes_ready_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actions_ready_) (void)::posix_spawn_file_actions_destroy(&actions_);
        if (attributes_ready_) (void)::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The sources must lie above 2 (move_above_standard_streams), so that no
    // dup2 onto 0, 1 or 2 overwrites a source still to be copied.
    Result<void> prepare(const Fd (&sources)[3]) {
        if (!actions_ready_ || !attributes_ready_) return fail(FailureKind::OutOfMemory);
        for (int target = 0; target < 3; ++target) {
            TRY(spawn_setup_step(::posix_spawn_file_actions_adddup2(&actions_, sources[target].get(), target)));
        }
        // Nothing else of ours reaches the program, not even a descriptor
        // that our own caller left open without close-on-exec. glibc falls
        // back to listing /proc/self/fd where close_range is refused.
        TRY(spawn_setup_step(::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)));

        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        TRY(spawn_setup_step(::posix_spawnattr_setsigdefault(&attributes_, &defaults)));
        sigset_t mask;
        TRY(spawn_setup_step(::pthread_sigmask(SIG_SETMASK, nullptr, &mask)));
        sigdelset(&mask, SIGTERM);
        TRY(spawn_setup_step(::posix_spawnattr_setsigmask(&attributes_, &mask)));
        return spawn_setup_step(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }

    // One attempt at one path; execve's failure comes back as the result.
    Result<pid_t> spawn(const char* path, char* const* argv) const {
        for (;;) {
            pid_t child = 0;
            const int error_number = ::posix_spawn(&child, path, &actions_, &attributes_, argv, environ);
            if (error_number == 0) return child;
            if (auto failure = failure_from_os_error(OsOperation::execute, error_number)) return fail(*failure);
        }
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool actions_ready_ = false;
    bool attributes_ready_ = false;
};

// A candidate that does not exist would fail execve with ENOENT or ENOTDIR:
// one access call says so without starting a process, which on a long PATH
// would cost a whole start for every directory before the right one.
// Anything else, execve decides.
Result<pid_t> spawn_candidate(const SpawnSetup& setup, const char* candidate, char* const* argv) {
    const Result<void> exists = check_path_exists(candidate);
    if (!exists && (exists.error() == FailureKind::FileNotFound || exists.error() == FailureKind::NotDir)) {
        return fail(exists.error());
    }
    return setup.spawn(candidate, argv);
}

// Starts argv[0]: as it is when it holds a '/', otherwise each directory of
// the list in turn. Not found there (FileNotFound, NotDir) or denied leads
// on to the next directory; any other failure ends the search. At the end,
// a denial seen on the way wins over the last candidate's failure. A
// directory and a name of more than 4094 bytes together end the search.
// `candidate` holds the path last tried: on success, the one started.
Result<pid_t> start_program(const SpawnSetup& setup, char* const* argv, std::string_view name,
                            std::string_view path_list, ProgramPath& candidate) {
    if (name.find('/') != std::string_view::npos) {
        // Too long to record is too long for execve too, which then says so.
        (void)candidate.assign({name});
        return setup.spawn(argv[0], argv);
    }
    bool denied = false;
    FailureKind last = FailureKind::FileNotFound;
    std::string_view rest = path_list;
    while (!rest.empty()) {
        const std::string_view directory = take_until(rest, ':');
        if (directory.empty()) continue;
        if (!candidate.assign({directory, "/", name})) return fail(FailureKind::NameTooLong);
        const Result<pid_t> started = spawn_candidate(setup, candidate.c_str(), argv);
        if (started) return started;
        last = started.error();
        switch (last) {
            case FailureKind::FileNotFound:
            case FailureKind::NotDir: break;
            case FailureKind::AccessDenied: denied = true; break;
            default: return fail(last);
        }
    }
    return fail(denied ? FailureKind::AccessDenied : last);
}

// Copies the arguments as NUL-terminated strings behind a null-ended array.
Result<char* const*> make_argument_vector(Arena& arena, std::span<const std::string_view> argv) {
    char** vector = TRY(arena.allocate_array<char*>(argv.size() + 1));
    for (std::size_t i = 0; i < argv.size(); ++i) {
        char* copy = TRY(arena.allocate_array<char>(argv[i].size() + 1));
        std::memcpy(copy, argv[i].data(), argv[i].size());
        copy[argv[i].size()] = '\0';
        vector[i] = copy;
    }
    vector[argv.size()] = nullptr;
    return vector;
}

// One output stream of the child, collected into a buffer one byte larger
// than its limit so that exceeding it shows.
struct Stream {
    Fd read_end;
    char* buffer;
    std::size_t capacity;
    std::size_t length = 0;
    bool open = true;

    bool over_limit() const { return length == capacity; }
};

Result<Stream> make_stream(Arena& arena, std::size_t limit) {
    if (limit == static_cast<std::size_t>(-1)) return fail(FailureKind::InvalidArgument);
    return Stream{.read_end = {}, .buffer = TRY(arena.allocate_array<char>(limit + 1)), .capacity = limit + 1};
}

// The child with our ends of its output pipes. Members go in the reverse
// order of their declaration: given up on, the pipes close first, so that a
// child that ignores SIGTERM but goes on writing gets EPIPE instead of
// blocking on a full pipe, and only then is the child ended and reaped.
struct RunningCommand {
    ChildProcess child;
    Stream out;
    Stream err;
};

// Reads what is there; end of file finishes the stream.
Result<bool> read_available(Stream& stream) {
    const std::size_t count = TRY(read_once(
        stream.read_end.get(), std::span<char>(stream.buffer + stream.length, stream.capacity - stream.length)));
    if (count == 0) {
        stream.open = false;
        return false;
    }
    stream.length += count;
    return true;
}

// The milliseconds left until a deadline (0: none, -1 for poll), rounded
// up; TimedOut once it has passed.
Result<int> milliseconds_left(std::uint64_t deadline_ns) {
    if (deadline_ns == 0) return -1;
    const std::uint64_t now = TRY(monotonic_nanoseconds());
    if (now >= deadline_ns) return fail(FailureKind::TimedOut);
    return static_cast<int>(std::min<std::uint64_t>((deadline_ns - now + 999'999) / 1'000'000, 1 << 30));
}

// Collects both streams in one loop: reading one to its end first would
// stall a child that fills the other pipe.
Result<void> collect_streams(Stream& out, Stream& err, std::uint64_t deadline_ns) {
    Stream* streams[2] = {&out, &err};
    while (out.open || err.open) {
        pollfd waits[2];
        for (int i = 0; i < 2; ++i) waits[i] = {streams[i]->open ? streams[i]->read_end.get() : -1, POLLIN, 0};
        const int time_left_ms = TRY(milliseconds_left(deadline_ns));
        if (TRY(poll_descriptors(waits, time_left_ms)) == 0) continue;
        bool read_something = false;
        for (int i = 0; i < 2; ++i) {
            const short events = waits[i].revents;
            if (!streams[i]->open || events == 0) continue;
            if (events & (POLLIN | POLLHUP)) {
                read_something |= TRY(read_available(*streams[i]));
            } else {
                streams[i]->open = false;  // an error with nothing left to read
            }
        }
        if (read_something) {
            if (out.over_limit()) return fail(FailureKind::StdoutStreamTooLong);
            if (err.over_limit()) return fail(FailureKind::StderrStreamTooLong);
        }
    }
    return {};
}

// A caller may have left SIGCHLD ignored (or set SA_NOCLDWAIT): the kernel
// would then reap our children itself, and the wait for one would end in
// ECHILD instead of telling how it ended.
void restore_default_child_signal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // and no SA_NOCLDWAIT
    (void)::sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

std::string_view program_search_path() {
    const char* path_variable = std::getenv("PATH");
    return path_variable != nullptr ? std::string_view(path_variable) : default_search_path;
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    // Unreaped, the child keeps its id even after it has ended, so these
    // signals cannot reach anyone else; one that has ended loses them harmlessly.
    (void)::kill(pid_, SIGTERM);
    (void)::kill(pid_, SIGCONT);
    (void)std::move(*this).wait();
}

void ChildProcess::kill_now() {
    if (pid_ > 0) (void)::kill(pid_, SIGKILL);
}

Result<Termination> ChildProcess::wait(std::uint64_t deadline_ns) && {
    // waitpid(0) or waitpid(-1) would reap any child of ours.
    if (pid_ <= 0) return fail(FailureKind::ProcessNotFound);
    int status = 0;
    // A child may close its streams and go on running: until the deadline
    // it is looked at every few milliseconds.
    while (deadline_ns != 0) {
        const Result<pid_t> ended = repeat_interrupted(OsOperation::wait, [&] { return ::waitpid(pid_, &status, WNOHANG); });
        if (!ended) {
            pid_ = 0;
            return fail(ended.error());
        }
        if (*ended == pid_) break;
        if (!milliseconds_left(deadline_ns)) {
            kill_now();
            (void)std::move(*this).wait();
            return fail(FailureKind::TimedOut);
        }
        sleep_ns(5'000'000);
    }
    // Whatever the wait says, the id is no longer ours to use.
    const pid_t pid = std::exchange(pid_, 0);
    if (deadline_ns == 0) TRY(repeat_interrupted(OsOperation::wait, [&] { return ::waitpid(pid, &status, 0); }));
    if (WIFEXITED(status)) return Termination{Termination::Kind::exited, WEXITSTATUS(status)};
    return Termination{Termination::Kind::signaled, WTERMSIG(status)};
}

Result<CommandResult> run_command(Arena& arena, std::span<const std::string_view> argv, StreamLimits limits,
                                  ProgramPath* started, std::uint64_t time_limit_ns) {
    if (argv.empty()) return fail(FailureKind::InvalidArgument);
    char* const* vector = TRY(make_argument_vector(arena, argv));
    Stream out = TRY(make_stream(arena, limits.stdout_bytes));
    Stream err = TRY(make_stream(arena, limits.stderr_bytes));

    restore_default_child_signal();
    const std::string_view path_list = program_search_path();

    // The child's standard streams, in the order of their numbers. When our
    // caller started us with 0, 1 or 2 closed, they can land there.
    Fd sources[3];
    sources[0] = TRY(open_file("/dev/null", O_RDWR));
    Pipe out_pipe = TRY(make_pipe());
    Pipe err_pipe = TRY(make_pipe());
    sources[1] = std::move(out_pipe.write_end);
    sources[2] = std::move(err_pipe.write_end);
    for (Fd& source : sources) TRY(move_above_standard_streams(source));
    out.read_end = std::move(out_pipe.read_end);
    err.read_end = std::move(err_pipe.read_end);

    SpawnSetup setup;
    TRY(setup.prepare(sources));
    const std::uint64_t deadline_ns = time_limit_ns == 0 ? 0 : TRY(monotonic_nanoseconds()) + time_limit_ns;
    ProgramPath own_candidate;
    const pid_t pid = TRY(start_program(setup, vector, argv[0], path_list, started ? *started : own_candidate));
    RunningCommand running{ChildProcess(pid), std::move(out), std::move(err)};
    // Our copies of the child's ends must go, or the pipes never hang up.
    for (Fd& source : sources) source.reset();

    if (const Result<void> collected = collect_streams(running.out, running.err, deadline_ns); !collected) {
        // Given up on at its deadline: it is not asked to end, it is ended.
        if (collected.error() == FailureKind::TimedOut) running.child.kill_now();
        return fail(collected.error());
    }
    const Termination termination = TRY(std::move(running.child).wait(deadline_ns));
    return CommandResult{
        .stdout_bytes = std::string_view(running.out.buffer, running.out.length),
        .stderr_bytes = std::string_view(running.err.buffer, running.err.length),
        .termination = termination,
    };
}
