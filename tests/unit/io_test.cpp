/*
 * Exercises the descriptor and path helpers against real files, devices, pipes and links, so the
 * failure names come from errors the kernel really reports. Results are turned into text by
 * outcome, or by written where there is no value. Some tests change state of the whole process,
 * the SIGPIPE action and descriptor 0, and put it back before they end.
 */
#include "common/io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include "fixture_tree.hpp"
#include "outcome.hpp"

namespace {

// TRY hands a failed open straight to the caller, so one result covers both the open and the read.
Result<std::size_t> read_whole(const std::string& path, std::span<char> buffer) {
    const Fd file = TRY(open_file(path.c_str(), O_RDONLY));
    return read_to_end(file.get(), buffer);
}

TEST(ReadToEnd, ExactlyTheBufferFitsOneByteMoreIsTooBig) {
    FixtureTree tree;
    tree.write("eight", "12345678");
    tree.write("nine", "123456789");
    tree.write("empty", "");
    std::array<char, 8> buffer;
    EXPECT_EQ(outcome(read_whole(tree.path("eight"), buffer)), "8");
    EXPECT_EQ(std::string(buffer.data(), 8), "12345678");
    // A full buffer alone does not tell eight bytes from nine, so the reader has to look for one
    // byte more.
    EXPECT_EQ(outcome(read_whole(tree.path("nine"), buffer)), "FileTooBig");
    EXPECT_EQ(outcome(read_whole(tree.path("empty"), buffer)), "0");
    EXPECT_EQ(outcome(read_whole(tree.path("missing"), buffer)), "FileNotFound");
    // Opening a directory for reading succeeds; it is the read that fails, with EISDIR.
    EXPECT_EQ(outcome(read_whole(tree.path(""), buffer)), "IsDir");
}

TEST(ReadOnce, NothingRequestedMakesNoCall) {
    // A call on a descriptor that is not open would fail.
    EXPECT_EQ(outcome(read_once(-1, {})), "0");
    std::array<char, 1> byte;
    // The same bad descriptor with room for one byte does reach the call, which shows that the
    // empty case above skipped it.
    EXPECT_EQ(outcome(read_once(-1, byte)), "NotOpenForReading");
}

// Result<void> holds no value for outcome to print, so success needs a word of its own.
std::string written(Result<void> result) { return result ? "ok" : std::string(failure_name(result.error())); }

TEST(WriteAll, FailuresTakeTheWriteTableNames) {
    // Each write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    const Fd full = *open_file("/dev/full", O_WRONLY);
    EXPECT_EQ(written(write_all(full.get(), "x")), "NoSpaceLeft");
    EXPECT_EQ(written(write_all(full.get(), "")), "ok");  // nothing to write, no call
    const Fd read_only = *open_file("/dev/null", O_RDONLY);
    EXPECT_EQ(written(write_all(read_only.get(), "x")), "NotOpenForWriting");

    // A reader gone: EPIPE, with SIGPIPE kept from ending the test.
    struct sigaction ignore {}, old {};
    // The default action of SIGPIPE ends the process before write can return EPIPE.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    Pipe pipe = *make_pipe();
    // With the read end still open, the byte would simply be stored in the pipe and the write
    // would succeed.
    pipe.read_end.reset();
    EXPECT_EQ(written(write_all(pipe.write_end.get(), "x")), "BrokenPipe");
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(WriteAll, WritesPiecesLargerThanAPipeHoldsWhole) {
    // A pipe takes 64 KiB at a time: the loop must go on with the rest.
    Pipe pipe = *make_pipe();
    const std::string bytes(300'000, 'b');
    std::string received;
    // The reader must run before write_all starts: with nobody emptying the pipe, the write would
    // block once it is full.
    std::thread reader([&] {
        char chunk[4096];
        ssize_t count;
        while ((count = ::read(pipe.read_end.get(), chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(count));
    });
    EXPECT_EQ(written(write_all(pipe.write_end.get(), bytes)), "ok");
    // The reader sees end of file only when the write end is closed; without this, join would wait
    // for ever.
    pipe.write_end.reset();
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
}

TEST(Descriptors, MovedAboveTheStandardStreams) {
    // With standard input closed for a moment, the next descriptor is 0.
    const int saved_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved_input, 3);
    ::close(0);
    Fd low = *open_file("/dev/null", O_RDONLY);
    const int low_number = low.get();
    // The outcome is only stored here. An ASSERT at this point would return from the test with
    // standard input still closed.
    const bool moved = static_cast<bool>(move_above_standard_streams(low));
    const bool zero_closed = ::fcntl(0, F_GETFD) < 0;
    ::dup2(saved_input, 0);
    ::close(saved_input);
    ASSERT_EQ(low_number, 0);
    ASSERT_TRUE(moved);
    EXPECT_GT(low.get(), 2);
    EXPECT_TRUE(zero_closed);  // the old number is given up
    // A plain duplicate loses the close-on-exec flag, so the move has to set it again.
    EXPECT_EQ(::fcntl(low.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const int before = low.get();
    ASSERT_TRUE(move_above_standard_streams(low));
    EXPECT_EQ(low.get(), before);  // already above 2: left where it is
}

TEST(PathCalls, LinksAndExistence) {
    FixtureTree tree;
    // The target need not exist, since read_link reads the link's own text of eight bytes.
    tree.link("link", "abcdefgh");
    std::array<char, 16> target;
    EXPECT_EQ(outcome(read_link(tree.path("link").c_str(), target)), "8");
    std::array<char, 8> exact;
    // readlink cuts a long target without an error, so a result that fills the buffer is refused
    // even when, as here, it was complete.
    EXPECT_EQ(outcome(read_link(tree.path("link").c_str(), exact)), "NameTooLong");  // may have been cut
    EXPECT_EQ(outcome(read_link(tree.path("missing").c_str(), target)), "FileNotFound");
    tree.write("file", "x");
    EXPECT_EQ(outcome(read_link(tree.path("file").c_str(), target)), "BadPathName");  // EINVAL: not a link
    EXPECT_TRUE(check_path_exists(tree.path("file").c_str()));
    EXPECT_EQ(check_path_exists(tree.path("missing").c_str()).error(), FailureKind::FileNotFound);
    EXPECT_EQ(check_path_exists(tree.path("file/below").c_str()).error(), FailureKind::NotDir);
}

}  // namespace
