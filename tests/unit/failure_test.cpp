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

struct Row {
    int error_number;
    const char* name;
};

void expect_table(OsOperation operation, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error_number);
        EXPECT_EQ(name_of(operation, row.error_number), row.name);
    }
    EXPECT_EQ(name_of(operation, EINTR), "repeat");
    EXPECT_EQ(name_of(operation, EHOSTDOWN), "Unexpected");
}

TEST(OsErrorNames, Open) {
    expect_table(OsOperation::open,
                 {{EPERM, "AccessDenied"}, {EACCES, "AccessDenied"}, {ENOENT, "FileNotFound"}, {ENXIO, "NoDevice"},
                  {ENODEV, "NoDevice"}, {EAGAIN, "WouldBlock"}, {ENOMEM, "SystemResources"}, {EBUSY, "DeviceBusy"},
                  {EEXIST, "PathAlreadyExists"}, {ENOTDIR, "NotDir"}, {EISDIR, "IsDir"}, {EINVAL, "BadPathName"},
                  {ENFILE, "SystemFdQuotaExceeded"}, {EMFILE, "ProcessFdQuotaExceeded"}, {ETXTBSY, "FileBusy"},
                  {EFBIG, "FileTooBig"}, {EOVERFLOW, "FileTooBig"}, {ENOSPC, "NoSpaceLeft"},
                  {ENAMETOOLONG, "NameTooLong"}, {ELOOP, "SymLinkLoop"}, {EOPNOTSUPP, "FileLocksNotSupported"}});
}

TEST(OsErrorNames, Read) {
    expect_table(OsOperation::read,
                 {{ENOENT, "ProcessNotFound"}, {EIO, "InputOutput"}, {EBADF, "NotOpenForReading"},
                  {EAGAIN, "WouldBlock"}, {ENOMEM, "SystemResources"}, {ENOBUFS, "SystemResources"},
                  {EISDIR, "IsDir"}, {ECONNRESET, "ConnectionResetByPeer"}, {ENOTCONN, "SocketNotConnected"},
                  {ETIMEDOUT, "ConnectionTimedOut"}, {ECANCELED, "Canceled"}, {EPIPE, "Unexpected"}});
}

TEST(OsErrorNames, Write) {
    expect_table(OsOperation::write,
                 {{EPERM, "AccessDenied"}, {EACCES, "AccessDenied"}, {ENOENT, "ProcessNotFound"}, {EIO, "InputOutput"},
                  {ENXIO, "NoDevice"}, {EBADF, "NotOpenForWriting"}, {EAGAIN, "WouldBlock"}, {EBUSY, "DeviceBusy"},
                  {EINVAL, "InvalidArgument"}, {EFBIG, "FileTooBig"}, {ENOSPC, "NoSpaceLeft"}, {EPIPE, "BrokenPipe"},
                  {ECONNRESET, "ConnectionResetByPeer"}, {EDQUOT, "DiskQuota"}});
}

TEST(OsErrorNames, Listing) {
    expect_table(OsOperation::list, {{EACCES, "AccessDenied"}, {EPERM, "Unexpected"}, {EIO, "Unexpected"}});
}

TEST(OsErrorNames, Execute) {
    expect_table(OsOperation::execute,
                 {{EACCES, "AccessDenied"}, {EPERM, "AccessDenied"}, {ENOENT, "FileNotFound"}, {ENOEXEC, "InvalidExe"},
                  {EINVAL, "InvalidExe"}, {ELIBBAD, "InvalidExe"}, {ENOTDIR, "NotDir"}, {EISDIR, "IsDir"},
                  {ETXTBSY, "FileBusy"}, {EIO, "FileSystem"}, {ELOOP, "FileSystem"}, {E2BIG, "SystemResources"},
                  {ENOMEM, "SystemResources"}, {EAGAIN, "SystemResources"}, {ENFILE, "SystemFdQuotaExceeded"},
                  {EMFILE, "ProcessFdQuotaExceeded"}, {ENAMETOOLONG, "NameTooLong"}});
}

TEST(OsErrorNames, DescriptorsAndOtherCalls) {
    expect_table(OsOperation::make_descriptor, {{EMFILE, "ProcessFdQuotaExceeded"}, {ENFILE, "SystemFdQuotaExceeded"},
                                                {ENOMEM, "SystemResources"}, {EINVAL, "Unexpected"}});
    expect_table(OsOperation::generic, {{ENOMEM, "SystemResources"}, {EBADF, "Unexpected"}, {EFAULT, "Unexpected"}});
    expect_table(OsOperation::wait, {{ECHILD, "ProcessNotFound"}, {EINVAL, "Unexpected"}});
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
