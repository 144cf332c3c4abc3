#pragma once

#include <cstdint>

// Sleeps for `nanoseconds` on the monotonic clock, relative to now. A signal
// that interrupts the sleep does not shorten it: it goes on for the time
// that remains.
void sleep_ns(std::uint64_t nanoseconds);
