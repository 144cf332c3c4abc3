// Running ddcutil: the one outside program behind every monitor request.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

// ddcutil warns on standard error, which no caller reads, once for every
// bus the user may not open (about 86 bytes each) and for other trouble of
// the machine's that does not stop the request: accepted up to 64 KiB.
// More still ends the child, so one that floods the stream is stopped.
inline constexpr std::size_t ddcutil_stderr_limit = 65536;

// Runs `argv` (element 0 is "ddcutil") with at most `stdout_limit` bytes of
// standard output and ddcutil_stderr_limit of standard error: the output
// of a run that exited with status 0. Any other end is CommandFailed, even
// when the output holds an answer.
Result<std::string_view> run_ddcutil(Arena& arena, std::span<const std::string_view> argv, std::size_t stdout_limit);
