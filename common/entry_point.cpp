/*
 * Each runner installs the signal handlers before the program's own main runs, then turns the
 * returned Result into an exit status, writing the error line first if it holds a failure.
 */
#include "common/entry_point.hpp"

#include <signal.h>

namespace {

void do_nothing_on_signal(int) {}

}  // namespace

void prepare_process() {
    struct sigaction action {};
    action.sa_handler = do_nothing_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)sigaction(SIGPIPE, &action, nullptr);
    (void)sigaction(SIGXFSZ, &action, nullptr);
}

int run_program(int argc, char** argv, Result<void> (*program_main)(int, char**)) {
    prepare_process();
    const Result<void> result = program_main(argc, argv);
    if (!result) {
        report_failure(result.error());
        return 1;
    }
    return 0;
}

int run_program_with_status(int argc, char** argv, Result<int> (*program_main)(int, char**)) {
    prepare_process();
    const Result<int> result = program_main(argc, argv);
    if (!result) {
        report_failure(result.error());
        return 1;
    }
    // Passed on unchanged, so a program that returns 1 itself exits like a failed one, only
    // without an error line.
    return *result;
}
