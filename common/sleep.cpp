#include "common/sleep.hpp"

#include <time.h>

#include <cerrno>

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
