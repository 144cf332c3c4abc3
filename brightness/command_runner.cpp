#include "brightness/command_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/io.hpp"
#include "common/os_error.hpp"

extern char** environ;

// The functions that run in the child, on its own stack in our memory, are
// kept out of AddressSanitizer's reach: its bookkeeping of stacks cannot
// follow a stack switch without a new thread.
#define CHILD_SIDE __attribute__((no_sanitize_address))

namespace {

constexpr std::size_t candidate_capacity = 4096;  // PATH_MAX, the terminator included

CHILD_SIDE FailureKind exec_failure(int error_number) {
    switch (error_number) {
        case EACCES:
        case EPERM: return FailureKind::AccessDenied;
        case ENOENT: return FailureKind::FileNotFound;
        case ENOEXEC:
        case EINVAL:
        case ELIBBAD: return FailureKind::InvalidExe;
        case ENOTDIR: return FailureKind::NotDir;
        case EISDIR: return FailureKind::IsDir;
        case ETXTBSY: return FailureKind::FileBusy;
        case EIO:
        case ELOOP: return FailureKind::FileSystem;
        case E2BIG:
        case ENOMEM: return FailureKind::SystemResources;
        case ENFILE: return FailureKind::SystemFdQuotaExceeded;
        case EMFILE: return FailureKind::ProcessFdQuotaExceeded;
        case ENAMETOOLONG: return FailureKind::NameTooLong;
        default: return FailureKind::Unexpected;
    }
}

CHILD_SIDE FailureKind descriptor_failure(int error_number) {
    switch (error_number) {
        case EMFILE: return FailureKind::ProcessFdQuotaExceeded;
        case ENFILE: return FailureKind::SystemFdQuotaExceeded;
        case ENOMEM: return FailureKind::SystemResources;
        default: return FailureKind::Unexpected;
    }
}

struct Pipe {
    Fd read_end;
    Fd write_end;
};

Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(descriptor_failure(errno));
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

// Everything the child needs, prepared before it starts: between its start
// and execve only async-signal-safe calls are made, and nothing allocates.
struct ChildPlan {
    char* const* argv;
    std::string_view name;       // argv[0]
    bool search;                 // no '/' in the name: look through the list
    std::string_view path_list;  // PATH, or the default when it is unset
    int sources[3];              // become the child's 0, 1 and 2
    int failure_channel;
    int highest_descriptor;      // for marking close-on-exec without close_range
};

[[noreturn]] CHILD_SIDE void child_fail(const ChildPlan& plan, FailureKind failure) {
    const unsigned char code = static_cast<unsigned char>(failure);
    (void)!::write(plan.failure_channel, &code, 1);
    ::_exit(1);
}

// Puts the sources on 0, 1 and 2, as systemd's rearrange_stdio does. A
// source already on 0-2 but not in its place is first moved above 2, so no
// dup2 can overwrite another source. Where source and target are the same,
// dup2 would do nothing and leave close-on-exec set: clear it instead.
CHILD_SIDE void wire_standard_streams(ChildPlan& plan) {
    if (plan.failure_channel < 3) {
        plan.failure_channel = ::fcntl(plan.failure_channel, F_DUPFD_CLOEXEC, 3);
        if (plan.failure_channel < 0) ::_exit(1);
    }
    for (int target = 0; target < 3; ++target) {
        int& source = plan.sources[target];
        if (source < 3 && source != target) {
            source = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (source < 0) child_fail(plan, descriptor_failure(errno));
        }
    }
    for (int target = 0; target < 3; ++target) {
        const int source = plan.sources[target];
        const int result = source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target);
        if (result < 0) child_fail(plan, descriptor_failure(errno));
    }
    // Nothing else of ours reaches the program, not even a descriptor that
    // our own caller left open without close-on-exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int descriptor = 3; descriptor <= plan.highest_descriptor; ++descriptor) {
            (void)::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        }
    }
}

[[noreturn]] CHILD_SIDE void exec_child(ChildPlan plan) {
    wire_standard_streams(plan);
    if (!plan.search) {
        ::execve(plan.argv[0], plan.argv, environ);
        child_fail(plan, exec_failure(errno));
    }
    bool denied = false;
    FailureKind last = FailureKind::FileNotFound;
    std::string_view rest = plan.path_list;
    char candidate[candidate_capacity];
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (directory.empty()) continue;
        if (directory.size() + plan.name.size() > candidate_capacity - 2) child_fail(plan, FailureKind::NameTooLong);
        std::memcpy(candidate, directory.data(), directory.size());
        candidate[directory.size()] = '/';
        std::memcpy(candidate + directory.size() + 1, plan.name.data(), plan.name.size());
        candidate[directory.size() + 1 + plan.name.size()] = '\0';
        ::execve(candidate, plan.argv, environ);
        last = exec_failure(errno);
        switch (last) {
            case FailureKind::FileNotFound:
            case FailureKind::NotDir: break;
            case FailureKind::AccessDenied: denied = true; break;
            default: child_fail(plan, last);
        }
    }
    child_fail(plan, denied ? FailureKind::AccessDenied : last);
}

// The child runs on a stack of its own in our memory (CLONE_VM) while we
// wait (CLONE_VFORK) until it has called execve or exited: no page tables
// are copied, as with posix_spawn. It touches only its own stack and its
// copy of the plan.
alignas(64) std::byte child_stack[32 * 1024];

CHILD_SIDE int child_entry(void* plan) { exec_child(*static_cast<const ChildPlan*>(plan)); }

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

// The child once started: on any failure of ours it is sent SIGTERM and
// reaped before the failure is returned, so no zombie is left behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            (void)::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    Result<Termination> wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) return fail(FailureKind::Unexpected);
        }
        pid_ = -1;
        if (WIFEXITED(status)) return Termination{Termination::Kind::exited, WEXITSTATUS(status)};
        return Termination{Termination::Kind::signaled, WTERMSIG(status)};
    }

private:
    pid_t pid_;
};

// One output stream of the child, collected into a buffer one byte larger
// than the limit so that exceeding it shows.
struct Stream {
    int descriptor;
    char* buffer;
    std::size_t capacity;
    std::size_t length = 0;
    bool open = true;
};

// Reads what is there; end of file, or a broken pipe, finishes the stream.
Result<bool> read_available(Stream& stream) {
    for (;;) {
        const ssize_t count = ::read(stream.descriptor, stream.buffer + stream.length, stream.capacity - stream.length);
        if (count > 0) {
            stream.length += static_cast<std::size_t>(count);
            return true;
        }
        if (count == 0 || errno == EPIPE) {
            stream.open = false;
            return false;
        }
        if (auto failure = failure_from_os_error(OsOperation::read, errno)) return fail(*failure);
    }
}

// Collects both streams in one loop: reading one to its end first would
// stall a child that fills the other pipe.
Result<void> collect_streams(Stream& out, Stream& err, std::size_t output_limit) {
    Stream* streams[2] = {&out, &err};
    while (out.open || err.open) {
        pollfd waits[2];
        for (int i = 0; i < 2; ++i) waits[i] = {streams[i]->open ? streams[i]->descriptor : -1, POLLIN, 0};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(errno == ENOMEM ? FailureKind::SystemResources : FailureKind::Unexpected);
        }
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
            if (out.length > output_limit) return fail(FailureKind::StdoutStreamTooLong);
            if (err.length > output_limit) return fail(FailureKind::StderrStreamTooLong);
        }
    }
    return {};
}

// The child's report of a failure to start: one byte, or end of file when
// execve succeeded and closed the channel.
Result<void> read_start_failure(const Fd& channel) {
    unsigned char code = 0;
    const std::size_t count = TRY(read_once(channel.get(), std::span<char>(reinterpret_cast<char*>(&code), 1)));
    if (count != 0) return fail(static_cast<FailureKind>(code));
    return {};
}

}  // namespace

Result<CommandResult> run_command(Arena& arena, std::span<const std::string_view> argv, std::size_t output_limit) {
    if (argv.empty() || output_limit == static_cast<std::size_t>(-1)) return fail(FailureKind::InvalidArgument);
    char* const* vector = TRY(make_argument_vector(arena, argv));
    char* out_buffer = TRY(arena.allocate_array<char>(output_limit + 1));
    char* err_buffer = TRY(arena.allocate_array<char>(output_limit + 1));

    const char* path_variable = std::getenv("PATH");
    rlimit descriptors{};
    const int highest = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < 65536
                            ? static_cast<int>(descriptors.rlim_cur) - 1
                            : 65535;

    Fd null_device = TRY(open_file("/dev/null", O_RDWR));
    Pipe out_pipe = TRY(make_pipe());
    Pipe err_pipe = TRY(make_pipe());
    Pipe channel = TRY(make_pipe());

    ChildPlan plan{
        .argv = vector,
        .name = argv[0],
        .search = argv[0].find('/') == std::string_view::npos,
        .path_list = path_variable != nullptr ? std::string_view(path_variable) : default_search_path,
        .sources = {null_device.get(), out_pipe.write_end.get(), err_pipe.write_end.get()},
        .failure_channel = channel.write_end.get(),
        .highest_descriptor = highest,
    };
    const pid_t pid = ::clone(child_entry, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    if (pid < 0) return fail(errno == EAGAIN || errno == ENOMEM ? FailureKind::SystemResources : FailureKind::Unexpected);

    Child child(pid);
    // Our copies of the child's ends must go, or the pipes never hang up.
    null_device.reset();
    out_pipe.write_end.reset();
    err_pipe.write_end.reset();
    channel.write_end.reset();

    Stream out{out_pipe.read_end.get(), out_buffer, output_limit + 1};
    Stream err{err_pipe.read_end.get(), err_buffer, output_limit + 1};
    TRY(collect_streams(out, err, output_limit));
    TRY(read_start_failure(channel.read_end));
    const Termination termination = TRY(child.wait());
    return CommandResult{
        .stdout_bytes = std::string_view(out.buffer, out.length),
        .stderr_bytes = std::string_view(err.buffer, err.length),
        .termination = termination,
    };
}
