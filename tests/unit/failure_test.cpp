#include <gtest/gtest.h>

#include <cerrno>
#include <set>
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

TEST(FailureNames, AreUniqueUpperCamelCase) {
    std::set<std::string> seen;
    for (unsigned kind = 0; kind <= static_cast<unsigned>(FailureKind::Unexpected); ++kind) {
        const std::string name(failure_name(static_cast<FailureKind>(kind)));
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(name[0] >= 'A' && name[0] <= 'Z');
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_TRUE(seen.insert(name).second);
    }
    EXPECT_EQ(failure_name(FailureKind::BrokenPipe), "BrokenPipe");
    EXPECT_EQ(failure_name(FailureKind::NoCpuLine), "NoCpuLine");
}

}  // namespace
