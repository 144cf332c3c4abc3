/*
 * Translates an error number according to the operation that met it, since one number can mean
 * different things: EINVAL is BadPathName for open, InvalidArgument for write and InvalidExe for
 * execute. Control enters through failure_from_os_error, which sets EINTR aside and then picks one
 * of the private tables. repeat_interrupted asks it after each failed call and repeats the call
 * while it gets no value.
 */
#include "common/os_error.hpp"

#include <cerrno>

namespace {

// Also serves the path calls of io.cpp: readlinkat, access, rename and unlink. A readlinkat on
// something that is not a symbolic link fails with EINVAL and so comes out as BadPathName, while a
// rename across file systems (EXDEV) is Unexpected.
FailureKind open_failure(int error_number) {
    switch (error_number) {
        case EPERM:
        case EACCES: return FailureKind::AccessDenied;
        case ENOENT: return FailureKind::FileNotFound;
        case ENXIO:
        case ENODEV: return FailureKind::NoDevice;
        case EAGAIN: return FailureKind::WouldBlock;
        case ENOMEM: return FailureKind::SystemResources;
        case EBUSY: return FailureKind::DeviceBusy;
        case EEXIST: return FailureKind::PathAlreadyExists;
        case ENOTDIR: return FailureKind::NotDir;
        case EISDIR: return FailureKind::IsDir;
        case EINVAL: return FailureKind::BadPathName;
        case ENFILE: return FailureKind::SystemFdQuotaExceeded;
        case EMFILE: return FailureKind::ProcessFdQuotaExceeded;
        case ETXTBSY: return FailureKind::FileBusy;
        case EFBIG:
        case EOVERFLOW: return FailureKind::FileTooBig;
        case ENOSPC: return FailureKind::NoSpaceLeft;
        case ENAMETOOLONG: return FailureKind::NameTooLong;
        case ELOOP: return FailureKind::SymLinkLoop;
        case EOPNOTSUPP: return FailureKind::FileLocksNotSupported;
        default: return FailureKind::Unexpected;
    }
}

// Also names the errors of getrandom, whose EAGAIN becomes WouldBlock. ENOENT differs from the
// open table: the descriptor is already open, so the result is ProcessNotFound and not
// FileNotFound. EINVAL has no entry and gives Unexpected, unlike in the write table.
FailureKind read_failure(int error_number) {
    switch (error_number) {
        case ENOENT: return FailureKind::ProcessNotFound;
        case EIO: return FailureKind::InputOutput;
        case EBADF: return FailureKind::NotOpenForReading;
        case EAGAIN: return FailureKind::WouldBlock;
        case ENOMEM:
        case ENOBUFS: return FailureKind::SystemResources;
        case EISDIR: return FailureKind::IsDir;
        case ECONNRESET: return FailureKind::ConnectionResetByPeer;
        case ENOTCONN: return FailureKind::SocketNotConnected;
        case ETIMEDOUT: return FailureKind::ConnectionTimedOut;
        case ECANCELED: return FailureKind::Canceled;
        default: return FailureKind::Unexpected;
    }
}

// EPIPE and EFBIG get this far only because prepare_process handles SIGPIPE and SIGXFSZ, whose
// default action would end the process first. EBADF is named after the direction, so it differs
// from the read table.
FailureKind write_failure(int error_number) {
    switch (error_number) {
        case EPERM:
        case EACCES: return FailureKind::AccessDenied;
        case ENOENT: return FailureKind::ProcessNotFound;
        case EIO: return FailureKind::InputOutput;
        case ENXIO: return FailureKind::NoDevice;
        case EBADF: return FailureKind::NotOpenForWriting;
        case EAGAIN: return FailureKind::WouldBlock;
        case EBUSY: return FailureKind::DeviceBusy;
        case EINVAL: return FailureKind::InvalidArgument;
        case EFBIG: return FailureKind::FileTooBig;
        case ENOSPC: return FailureKind::NoSpaceLeft;
        case EPIPE: return FailureKind::BrokenPipe;
        case ECONNRESET: return FailureKind::ConnectionResetByPeer;
        case EDQUOT: return FailureKind::DiskQuota;
        default: return FailureKind::Unexpected;
    }
}

// Much narrower than the open table: ENOMEM or ENOTDIR, which have names there, are Unexpected
// during a listing.
FailureKind list_failure(int error_number) {
    return error_number == EACCES ? FailureKind::AccessDenied : FailureKind::Unexpected;
}

// Several numbers are grouped differently from the open table: ELOOP joins EIO under FileSystem
// instead of being SymLinkLoop, and EAGAIN is a shortage of resources instead of WouldBlock.
FailureKind execute_failure(int error_number) {
    switch (error_number) {
        case EACCES:
        case EPERM: return FailureKind::AccessDenied;
        case ENOENT: return FailureKind::FileNotFound;
        case ENOEXEC:
        case EINVAL:
        case ELIBBAD: return FailureKind::InvalidExe;
        case ENOTDIR: return FailureKind::NotDir;
        case EISDIR: return FailureKind::IsDir;
        case ETXTBSY: return FailureKind::FileBusy;
        case EIO:
        case ELOOP: return FailureKind::FileSystem;
        case E2BIG:
        case ENOMEM:
        case EAGAIN: return FailureKind::SystemResources;  // EAGAIN: the process could not be created
        case ENFILE: return FailureKind::SystemFdQuotaExceeded;
        case EMFILE: return FailureKind::ProcessFdQuotaExceeded;
        case ENAMETOOLONG: return FailureKind::NameTooLong;
        default: return FailureKind::Unexpected;
    }
}

// The three named errors are shortages. A bad argument, such as EBADF from duplicating a closed
// descriptor, falls to Unexpected.
FailureKind make_descriptor_failure(int error_number) {
    switch (error_number) {
        case EMFILE: return FailureKind::ProcessFdQuotaExceeded;
        case ENFILE: return FailureKind::SystemFdQuotaExceeded;
        case ENOMEM: return FailureKind::SystemResources;
        default: return FailureKind::Unexpected;
    }
}

FailureKind wait_failure(int error_number) {
    return error_number == ECHILD ? FailureKind::ProcessNotFound : FailureKind::Unexpected;
}

// A statfs refused with EACCES or given a missing path is therefore Unexpected, although the open
// table would name both.
FailureKind generic_failure(int error_number) {
    return error_number == ENOMEM ? FailureKind::SystemResources : FailureKind::Unexpected;
}

}  // namespace

std::optional<FailureKind> failure_from_os_error(OsOperation operation, int error_number) {
    // Tested before the tables because none of them lists EINTR: their defaults would turn it into
    // Unexpected, and an interrupted call would fail instead of being repeated.
    if (error_number == EINTR) return std::nullopt;
    // Has no default label, so a compiler that warns about unhandled enumerators points here when
    // an operation is added.
    switch (operation) {
        case OsOperation::open: return open_failure(error_number);
        case OsOperation::read: return read_failure(error_number);
        case OsOperation::write: return write_failure(error_number);
        case OsOperation::list: return list_failure(error_number);
        case OsOperation::execute: return execute_failure(error_number);
        case OsOperation::make_descriptor: return make_descriptor_failure(error_number);
        case OsOperation::wait: return wait_failure(error_number);
        case OsOperation::generic: return generic_failure(error_number);
    }
    // Reached only with a value that is none of the enumerators, since each case above returns.
    return FailureKind::Unexpected;
}
