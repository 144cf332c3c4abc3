#include "common/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include "common/os_error.hpp"

Result<int> wait_for_child(pid_t child) {
    int status = 0;
    TRY(repeat_interrupted(OsOperation::wait, [&] { return ::waitpid(child, &status, 0); }));
    return status;
}

void terminate_child(pid_t child) {
    // An unreaped child keeps its id even after it has ended, so the signal
    // cannot reach anyone else; if it has ended already, it is lost harmlessly.
    (void)::kill(child, SIGTERM);
    (void)wait_for_child(child);
}
