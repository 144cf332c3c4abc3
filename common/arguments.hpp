#pragma once

#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

// Copies the process arguments into the arena as byte strings, taken as they
// are. OutOfMemory when there is no room; Overflow when their total size
// cannot even be computed.
Result<std::span<const std::string_view>> collect_arguments(Arena& arena, int argc, char** argv);
