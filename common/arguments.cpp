/*
 * Measures all arguments first, then packs their bytes end to end into one array, with a list of
 * views into it.
 */
#include "common/arguments.hpp"

#include <cstring>
#include <new>

Result<std::span<const std::string_view>> collect_arguments(Arena& arena, int argc, char** argv) {
    const auto count = static_cast<std::size_t>(argc < 0 ? 0 : argc);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (__builtin_add_overflow(total, std::strlen(argv[i]), &total)) return fail(FailureKind::Overflow);
    }
    auto* list = TRY(arena.allocate_array<std::string_view>(count));
    char* bytes = TRY(arena.allocate_array<char>(total));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = std::strlen(argv[i]);
        if (length != 0) std::memcpy(bytes, argv[i], length);
        // The room is uninitialised, so each view is constructed in place. Without terminators,
        // "ab" and "c" become "abc", viewed as lengths 2 and 1.
        new (&list[i]) std::string_view(bytes, length);
        bytes += length;
    }
    return std::span<const std::string_view>(list, count);
}
