/*
 * Turns a failure into its name and writes it to descriptor 2 as one line, assembled on the stack
 * without allocating.
 */
#include "common/failure.hpp"

#include <array>

#include "common/io.hpp"

std::string_view failure_name(FailureKind kind) {
    static constexpr std::string_view names[] = {
#define FAILURE_KIND_NAME(name) #name,
        FAILURE_KINDS(FAILURE_KIND_NAME)
#undef FAILURE_KIND_NAME
    };
    // Enumerators count from 0 in the order of the same list, so the value is the index.
    return names[static_cast<unsigned>(kind)];
}

void report_failure(FailureKind kind) {
    static constexpr std::string_view prefix = "error: ";
    const std::string_view name = failure_name(kind);
    // The copies below check no bound: prefix and newline take 8 bytes, leaving 56 for the name.
    std::array<char, 64> line{};  // the longest name is well under 50 bytes
    std::size_t length = 0;
    for (const std::string_view piece : {prefix, name, std::string_view("\n")}) {
        piece.copy(line.data() + length, piece.size());
        length += piece.size();
    }
    (void)write_all(2, std::string_view(line.data(), length));
}
