// Names for the operating system's error numbers, one table per operation.
#pragma once

#include <cerrno>
#include <optional>

#include "common/failure.hpp"

// open, read, write and list have the tables of the file calls; execute
// is starting a program (posix_spawn and execve); make_descriptor is pipe2
// and fcntl's F_DUPFD; wait is waitpid (ECHILD: the child is not, or no
// longer, ours to reap); generic is every other call (fstat, statfs, poll,
// clock_gettime), where only a kernel short of memory has a name of its own.
enum class OsOperation { open, read, write, list, execute, make_descriptor, wait, generic };

// The failure that an error number of the given operation stands for, or no
// value when the call is to be repeated (EINTR). Numbers a table does not
// list are Unexpected. ENOENT while listing is not a failure: the directory
// went away during the listing, which then simply ends; callers check that
// case before asking here.
std::optional<FailureKind> failure_from_os_error(OsOperation operation, int error_number);

// Makes a system call that reports failure as -1 with errno, repeating it on
// EINTR; any other error is the failure its operation's table names.
template <class Call>
auto repeat_interrupted(OsOperation operation, Call call) -> Result<decltype(call())> {
    for (;;) {
        const auto result = call();
        if (result != -1) return result;
        if (auto failure = failure_from_os_error(operation, errno)) return fail(*failure);
    }
}
