#include "common/command_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "fixture_tree.hpp"

namespace {

// Sets PATH (or unsets it, for no value) for one test, and restores it.
class ScopedPath {
public:
    explicit ScopedPath(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        if (value) {
            ::setenv("PATH", value->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ~ScopedPath() {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    std::optional<std::string> saved_;
};

// A shell script under the fixture tree, with the given mode.
void write_script(const FixtureTree& tree, const std::string& relative, const std::string& body, mode_t mode = 0755) {
    tree.write(relative, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(::chmod(tree.path(relative).c_str(), mode), 0);
}

// The result as one line: the failure's name, or how the child ended and
// the sizes of both streams.
std::string run(const std::vector<std::string_view>& argv, StreamLimits limits = {512, 512},
                std::uint64_t time_limit_ns = 0) {
    std::array<std::byte, 4096> first_block;
    Arena arena(first_block);
    const Result<CommandResult> result = run_command(arena, argv, limits, nullptr, time_limit_ns);
    if (!result) return std::string(failure_name(result.error()));
    const Termination& end = result->termination;
    return std::string(end.kind == Termination::Kind::exited ? "exited " : "signaled ") + std::to_string(end.code) +
           " out " + std::to_string(result->stdout_bytes.size()) + " err " + std::to_string(result->stderr_bytes.size());
}

TEST(RunCommand, SearchThroughPath) {
    FixtureTree tree;
    write_script(tree, "bin/tool", "exit 0");
    write_script(tree, "noexec/tool", "exit 0", 0644);
    tree.mkdir("empty");
    tree.write("file", "not a directory\n");
    const std::string long_directory = "/" + std::string(4090, 'd');  // with "/tool" 4096 bytes
    // 4094 bytes of directory and name together are still tried (this one
    // does not exist, so the search goes on); 4095 end it.
    std::string deep_directory = "/missing";
    while (deep_directory.size() < 4090) {
        deep_directory.push_back('/');
        deep_directory.append(std::min<std::size_t>(200, 4090 - deep_directory.size()), 'd');
    }
    const struct {
        std::optional<std::string> path;
        const char* expected;
    } cases[] = {
        {tree.path("bin"), "exited 0 out 0 err 0"},
        {"::" + tree.path("empty") + "::" + tree.path("bin"), "exited 0 out 0 err 0"},  // empty entries skipped
        {tree.path("empty"), "FileNotFound"},
        {"", "FileNotFound"},  // set but empty: nothing is tried
        {tree.path("noexec") + ":" + tree.path("empty"), "AccessDenied"},
        {tree.path("noexec") + ":" + tree.path("bin"), "exited 0 out 0 err 0"},
        {tree.path("file"), "NotDir"},                          // the last candidate failed so
        {tree.path("file") + ":" + tree.path("empty"), "FileNotFound"},
        {long_directory + ":" + tree.path("bin"), "NameTooLong"},  // ends the search
        {deep_directory + ":" + tree.path("bin"), "exited 0 out 0 err 0"},
        {deep_directory + "d:" + tree.path("bin"), "NameTooLong"},
        {tree.path("empty") + "/" + std::string(4000, 'x'), "NameTooLong"},  // the kernel's ENAMETOOLONG
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path->substr(0, 200) : "unset");
        ScopedPath path(c.path);
        EXPECT_EQ(run({"tool"}), c.expected);
    }
    ScopedPath path(tree.path("empty"));
    EXPECT_EQ(run({tree.path("bin/tool")}), "exited 0 out 0 err 0");  // a name with '/' is run as it is
    EXPECT_EQ(run({tree.path("empty/tool")}), "FileNotFound");
    EXPECT_EQ(run({tree.path("noexec/tool")}), "AccessDenied");
    EXPECT_EQ(run({tree.path("bin")}), "AccessDenied");  // execve refuses a directory with EACCES
}

TEST(RunCommand, TerminationAndStreams) {
    FixtureTree tree;
    ScopedPath path(tree.path("bin") + ":/usr/bin:/bin");
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"exit 2", "exited 2 out 0 err 0"},
        {"kill -TERM $$", "signaled 15 out 0 err 0"},
        {"printf '%512s' x", "exited 0 out 512 err 0"},
        {"printf '%513s' x", "StdoutStreamTooLong"},
        {"printf '%512s' x >&2", "exited 0 out 0 err 512"},
        {"printf '%513s' x >&2", "StderrStreamTooLong"},
        {"printf '%513s' x; printf '%513s' x >&2", "StdoutStreamTooLong"},
        // One stream ending early does not end the collection of the other.
        {"exec 2>&-; sleep 0.2; printf '%100s' x", "exited 0 out 100 err 0"},
        {"exec >&-; sleep 0.2; printf '%100s' x >&2", "exited 0 out 0 err 100"},
        {"read line || exit 7", "exited 7 out 0 err 0"},  // standard input at end of file
        // Given up on while stopped: SIGTERM alone would wait for ever.
        {"(sleep 0.2; printf '%513s' x) & kill -STOP $$", "StdoutStreamTooLong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        write_script(tree, "bin/tool", c.body);
        EXPECT_EQ(run({"tool"}), c.expected);
    }
}

TEST(RunCommand, EachStreamHasItsOwnLimit) {
    FixtureTree tree;
    ScopedPath path(tree.path("bin") + ":/usr/bin:/bin");
    const struct {
        const char* body;
        StreamLimits limits;
        const char* expected;
    } cases[] = {
        {"head -c 65536 /dev/zero >&2; printf '%512s' x", {512, 65536}, "exited 0 out 512 err 65536"},
        {"head -c 65537 /dev/zero >&2", {512, 65536}, "StderrStreamTooLong"},
        {"printf '%513s' x", {512, 65536}, "StdoutStreamTooLong"},
        {"printf '%10s' x; printf '%10s' x >&2", {10, 9}, "StderrStreamTooLong"},
        {"printf '%10s' x; printf '%10s' x >&2", {9, 10}, "StdoutStreamTooLong"},
        {"printf '%10s' x", {0, 0}, "StdoutStreamTooLong"},
        {"exit 0", {0, 0}, "exited 0 out 0 err 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        write_script(tree, "bin/tool", c.body);
        EXPECT_EQ(run({"tool"}, c.limits), c.expected);
    }
}

// Reaping consumes the child, and only a child not yet reaped can be ended.
static_assert(!std::is_copy_constructible_v<ChildProcess> && !std::is_move_constructible_v<ChildProcess> &&
              !std::is_move_assignable_v<ChildProcess>);
template <class Child>
concept waits_as_lvalue = requires(Child& child) { child.wait(); };
template <class Child>
concept waits_as_rvalue = requires(Child& child) { std::move(child).wait(); };
static_assert(!waits_as_lvalue<ChildProcess> && waits_as_rvalue<ChildProcess>);

pid_t start_child_exiting_with(int code) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(code);
    return pid;
}

TEST(ChildProcess, ASecondWaitIsRefusedAndReapsNobody) {
    const pid_t pid = start_child_exiting_with(3);
    ASSERT_GT(pid, 0);
    ChildProcess child(pid);
    const Result<Termination> first = std::move(child).wait();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Termination::Kind::exited);
    EXPECT_EQ(first->code, 3);
    // Another child of ours that ends meanwhile stays ours to reap.
    const pid_t bystander = start_child_exiting_with(4);
    ASSERT_GT(bystander, 0);
    const Result<Termination> second = std::move(child).wait();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), FailureKind::ProcessNotFound);
    int status = 0;
    EXPECT_EQ(::waitpid(bystander, &status, 0), bystander);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
}

TEST(RunCommand, TellsHowTheChildEndedWhateverTheCallersSigchld) {
    FixtureTree tree;
    ScopedPath path(tree.path("bin") + ":/usr/bin:/bin");
    write_script(tree, "bin/tool", "exit 2");
    // Either lets the kernel reap the child before we wait for it.
    const struct {
        void (*handler)(int);
        int flags;
        const char* name;
    } cases[] = {{SIG_IGN, 0, "ignored"}, {SIG_DFL, SA_NOCLDWAIT, "SA_NOCLDWAIT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction caller {};
        caller.sa_handler = c.handler;
        caller.sa_flags = c.flags;
        struct sigaction saved {};
        ASSERT_EQ(::sigaction(SIGCHLD, &caller, &saved), 0);
        EXPECT_EQ(run({"tool"}), "exited 2 out 0 err 0");
        (void)::sigaction(SIGCHLD, &saved, nullptr);
    }
}

TEST(RunCommand, ATimeLimitEndsAndReapsAChildThatDoesNotEnd) {
    // One that keeps its streams open, one that closes them and goes on,
    // one that ignores SIGTERM; and one that ends in time.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"exec sleep 30", "TimedOut"},
        {"exec >&- 2>&-; exec sleep 30", "TimedOut"},
        {"trap '' TERM; exec sleep 30", "TimedOut"},
        {"echo done", "exited 0 out 5 err 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run({"/bin/sh", "-c", c.script}, {512, 512}, 300'000'000), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Reaped: no child of ours is left, ended or not.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    }
}

TEST(RunCommand, PassesTheArgumentsUnchanged) {
    // The shell under another name: its own command line shows the argument
    // vector it was given, element 0 included (never the candidate's path).
    FixtureTree tree;
    tree.link("bin/tool", "/bin/sh");
    ScopedPath path(tree.path("bin") + ":/usr/bin:/bin");
    std::array<std::byte, 4096> first_block;
    Arena arena(first_block);
    const std::vector<std::string_view> argv = {"tool", "-c", "tr '\\0' '|' </proc/$$/cmdline; :", "", "two words"};
    const Result<CommandResult> result = run_command(arena, argv, {512, 512});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout_bytes, "tool|-c|tr '\\0' '|' </proc/$$/cmdline; :||two words|");
}

}  // namespace
