/*
 * Runs ddcutil as a child with a byte limit on each output stream, then reduces the finished run
 * to its standard output or to CommandFailed; run_ddcutil chains the two steps for callers that
 * need only the text.
 */
#include "brightness/ddcutil.hpp"

Result<CommandResult> run_ddcutil_command(Arena& arena, std::span<const std::string_view> argv,
                                          std::size_t stdout_limit, ProgramPath* started) {
    return run_command(arena, argv, {.stdout_bytes = stdout_limit, .stderr_bytes = ddcutil_stderr_limit}, started);
}

Result<std::string_view> output_of_successful_run(const CommandResult& result) {
    if (!result.termination.succeeded()) return fail(FailureKind::CommandFailed);
    return result.stdout_bytes;
}

Result<std::string_view> run_ddcutil(Arena& arena, std::span<const std::string_view> argv, std::size_t stdout_limit) {
    return output_of_successful_run(TRY(run_ddcutil_command(arena, argv, stdout_limit)));
}
