// The two clocks the programs use: the monotonic clock for sleeping and the
// real-time clock for the age of a file.
#pragma once

#include <cstdint>

#include "common/failure.hpp"

// Sleeps for `nanoseconds` on the monotonic clock, relative to now. A signal
// that interrupts the sleep does not shorten it: it goes on for the time
// that remains.
void sleep_ns(std::uint64_t nanoseconds);

// The monotonic clock in nanoseconds.
Result<std::uint64_t> monotonic_nanoseconds();

// The real-time clock in whole seconds since the epoch, as file times count.
Result<std::int64_t> realtime_seconds();
