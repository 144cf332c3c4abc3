#include "common/clock.hpp"

#include <time.h>

#include <cerrno>

#include "common/os_error.hpp"

void sleep_ns(std::uint64_t nanoseconds) {
    timespec remaining{
        .tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000u),
        .tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000u),
    };
    // clock_nanosleep returns the error number instead of setting errno, and
    // on EINTR fills in the time still to sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
    }
}

Result<std::int64_t> realtime_seconds() {
    timespec now{};
    TRY(repeat_interrupted(OsOperation::generic, [&] { return ::clock_gettime(CLOCK_REALTIME, &now); }));
    return static_cast<std::int64_t>(now.tv_sec);
}

Result<std::uint64_t> monotonic_nanoseconds() {
    timespec now{};
    TRY(repeat_interrupted(OsOperation::generic, [&] { return ::clock_gettime(CLOCK_MONOTONIC, &now); }));
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}
