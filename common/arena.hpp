// A bump allocator for a run: everything is allocated from it and released
// together when it goes away; nothing is freed one by one. It starts in a
// buffer that its owner lends (on the stack, so a short run never reaches
// malloc) and draws further blocks from malloc.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/failure.hpp"

class Arena {
public:
    explicit Arena(std::span<std::byte> initial = {}) : current_(initial.data()), remaining_(initial.size()) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { release(); }

    // Frees every block drawn from malloc; the arena is empty afterwards.
    void release();

    // Uninitialised room for `count` objects of T, or OutOfMemory.
    template <class T>
    Result<T*> allocate_array(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) return fail(FailureKind::OutOfMemory);
        void* room = allocate(count * sizeof(T), alignof(T));
        if (room == nullptr) return fail(FailureKind::OutOfMemory);
        return static_cast<T*>(room);
    }

    // A copy of the bytes that lives as long as the arena.
    Result<std::string_view> copy(std::string_view bytes);

private:
    void* allocate(std::size_t size, std::size_t alignment);

    struct Block {
        Block* previous;
    };
    std::byte* current_;
    std::size_t remaining_;
    Block* blocks_ = nullptr;  // blocks drawn from malloc, newest first
};
