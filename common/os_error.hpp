// Names for the operating system's error numbers, one table per operation.
#pragma once

#include <optional>

#include "common/failure.hpp"

// open, read, write and list have the tables of the file calls; execute
// is starting a program (posix_spawn and execve); make_descriptor is pipe2
// and fcntl's F_DUPFD; generic is every other call (fstat, statfs, poll,
// waitpid, clock_gettime), where only a kernel short of memory has a name
// of its own.
enum class OsOperation { open, read, write, list, execute, make_descriptor, generic };

// The failure that an error number of the given operation stands for, or no
// value when the call is to be repeated (EINTR). Numbers a table does not
// list are Unexpected. ENOENT while listing is not a failure: the directory
// went away during the listing, which then simply ends; callers check that
// case before asking here.
std::optional<FailureKind> failure_from_os_error(OsOperation operation, int error_number);
