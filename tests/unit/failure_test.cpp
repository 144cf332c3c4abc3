#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/failure.hpp"
#include "common/os_error.hpp"

namespace {

std::string name_of(OsOperation operation, int error_number) {
    const auto failure = failure_from_os_error(operation, error_number);
    return failure ? std::string(failure_name(*failure)) : "repeat";
}

// The rows that tell the tables apart: one error number means different
// things to different calls. Behaviour shows the rest (the end-to-end tests
// see the names that real failures give).
TEST(OsErrorNames, EachOperationHasItsOwnMeaning) {
    using enum OsOperation;
    const struct {
        OsOperation operation;
        int error_number;
        const char* name;
    } rows[] = {
        {open, ENOENT, "FileNotFound"},       {read, ENOENT, "ProcessNotFound"},  {execute, ENOENT, "FileNotFound"},
        {open, EAGAIN, "WouldBlock"},         {execute, EAGAIN, "SystemResources"},  // the fork was refused
        {open, EINVAL, "BadPathName"},        {write, EINVAL, "InvalidArgument"}, {execute, EINVAL, "InvalidExe"},
        {open, EFBIG, "FileTooBig"},          {write, EFBIG, "FileTooBig"},       // past RLIMIT_FSIZE
        {write, EPIPE, "BrokenPipe"},         {read, EPIPE, "Unexpected"},
        {execute, ELOOP, "FileSystem"},       {open, ELOOP, "SymLinkLoop"},
        {list, EACCES, "AccessDenied"},       {list, EPERM, "Unexpected"},
        {make_descriptor, EMFILE, "ProcessFdQuotaExceeded"}, {execute, EMFILE, "ProcessFdQuotaExceeded"},
        {wait, ECHILD, "ProcessNotFound"},    {generic, ENOMEM, "SystemResources"}, {generic, EBADF, "Unexpected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.operation)) + " " + std::to_string(row.error_number));
        EXPECT_EQ(name_of(row.operation, row.error_number), row.name);
    }
    for (const OsOperation operation : {open, read, write, list, execute, make_descriptor, wait, generic}) {
        EXPECT_EQ(name_of(operation, EINTR), "repeat");
        EXPECT_EQ(name_of(operation, EHOSTDOWN), "Unexpected");
    }
}

// The error line as a caller reads it: one write of "error: " + name + LF.
TEST(ReportFailure, WritesTheErrorLineInOnePiece) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    ::dup2(ends[1], 2);
    report_failure(FailureKind::BrokenPipe);
    report_failure(FailureKind::NoCpuLine);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(ends[1]);
    char bytes[64];
    const ssize_t first = ::read(ends[0], bytes, sizeof bytes);
    ::close(ends[0]);
    ASSERT_GT(first, 0);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(first)), "error: BrokenPipe\nerror: NoCpuLine\n");
}

}  // namespace
