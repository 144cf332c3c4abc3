// The failure vocabulary shared by the programs, and the result type that
// carries either a value or one failure.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

// One list gives both the enumeration and the names, so they cannot drift
// apart. The names are the only form in which a failure is ever shown.
#define FAILURE_KINDS(X)                                                      \
    /* Raised by the programs themselves. */                                  \
    X(CommandFailed)                                                          \
    X(NoCpuLine)                                                              \
    X(BacklightDeviceNotFound)                                                \
    X(BrightnessNotFound)                                                     \
    X(ParseFailed)                                                            \
    X(InvalidFormat)                                                          \
    X(InvalidUnit)                                                            \
    /* A backlight whose maximum is 0; a connector in no display block. */    \
    X(MaximumIsZero)                                                          \
    X(ConnectorNotListed)                                                     \
    X(ListingContradicted)                                                    \
    /* Decimal parsers and memory. */                                         \
    X(InvalidCharacter)                                                       \
    X(Overflow)                                                               \
    X(OutOfMemory)                                                            \
    /* Operating-system errors of open, read, write and listing. */           \
    X(AccessDenied)                                                           \
    X(FileNotFound)                                                           \
    X(NoDevice)                                                               \
    X(WouldBlock)                                                             \
    X(SystemResources)                                                        \
    X(DeviceBusy)                                                             \
    X(PathAlreadyExists)                                                      \
    X(NotDir)                                                                 \
    X(IsDir)                                                                  \
    X(BadPathName)                                                            \
    X(SystemFdQuotaExceeded)                                                  \
    X(ProcessFdQuotaExceeded)                                                 \
    X(FileBusy)                                                               \
    X(FileTooBig)                                                             \
    X(NoSpaceLeft)                                                            \
    X(NameTooLong)                                                            \
    X(SymLinkLoop)                                                            \
    X(FileLocksNotSupported)                                                  \
    X(ProcessNotFound)                                                        \
    X(InputOutput)                                                            \
    X(NotOpenForReading)                                                      \
    X(NotOpenForWriting)                                                      \
    X(ConnectionResetByPeer)                                                  \
    X(SocketNotConnected)                                                     \
    X(ConnectionTimedOut)                                                     \
    X(Canceled)                                                               \
    X(InvalidArgument)                                                        \
    X(BrokenPipe)                                                             \
    X(DiskQuota)                                                              \
    /* Starting a child process. */                                           \
    X(StdoutStreamTooLong)                                                    \
    X(StderrStreamTooLong)                                                    \
    X(TimedOut)                                                               \
    X(InvalidExe)                                                             \
    X(FileSystem)                                                             \
    X(Unexpected)

enum class FailureKind : unsigned char {
#define FAILURE_KIND_ENUMERATOR(name) name,
    FAILURE_KINDS(FAILURE_KIND_ENUMERATOR)
#undef FAILURE_KIND_ENUMERATOR
};

// The failure's name in upper camel case, as it appears on the error line.
std::string_view failure_name(FailureKind kind);

// Writes "error: <name>\n" to standard error in one piece. A failure of that
// write is ignored: there is nowhere left to report it.
void report_failure(FailureKind kind);

// std::expected of libstdc++ 12 is not [[nodiscard]]; without it a dropped
// failure would pass silently.
template <class T>
class [[nodiscard]] Result : public std::expected<T, FailureKind> {
public:
    using std::expected<T, FailureKind>::expected;
    Result(std::expected<T, FailureKind> other)
        : std::expected<T, FailureKind>(std::move(other)) {}
};

inline std::unexpected<FailureKind> fail(FailureKind kind) {
    return std::unexpected<FailureKind>(kind);
}

// Evaluates a Result; on failure returns the same failure from the enclosing
// function, otherwise yields the value (GNU statement expression).
#define TRY(expression)                                                       \
    ({                                                                        \
        auto try_result_ = (expression);                                      \
        if (!try_result_) return fail(try_result_.error());                   \
        std::move(try_result_).value();                                       \
    })
