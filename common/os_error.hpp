// Names for the operating system's error numbers, one table per operation.
#pragma once

#include <optional>

#include "common/failure.hpp"

enum class OsOperation { open, read, write, list };

// The failure that an error number of the given operation stands for, or no
// value when the call is to be repeated (EINTR). Numbers a table does not
// list are Unexpected. ENOENT while listing is not a failure: the directory
// went away during the listing, which then simply ends; callers check that
// case before asking here.
std::optional<FailureKind> failure_from_os_error(OsOperation operation, int error_number);
