#pragma once

#include <array>

// The 256-byte buffer that the loop lends the readers of /proc files.
using DataBuffer = std::array<char, 256>;
