/*
 * Runs a command and hands on only its standard output: run_command's own failures pass through,
 * and an unsuccessful termination becomes CommandFailed.
 */
#include "brightness/ddcutil.hpp"

#include "common/command_runner.hpp"

Result<std::string_view> run_ddcutil(Arena& arena, std::span<const std::string_view> argv, std::size_t stdout_limit) {
    const CommandResult result =
        TRY(run_command(arena, argv, {.stdout_bytes = stdout_limit, .stderr_bytes = ddcutil_stderr_limit}));
    if (!result.termination.succeeded()) return fail(FailureKind::CommandFailed);
    return result.stdout_bytes;
}
