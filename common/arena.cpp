/*
 * Requests are served by moving current_ up through the present room. When one does not fit, a
 * fresh malloc block is chained in front of blocks_ and what was left of the earlier room is given
 * up. release() walks that chain only, so the initial buffer is never freed.
 */
#include "common/arena.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t minimum_block_size = 16 * 1024;

}  // namespace

void Arena::release() {
    while (blocks_ != nullptr) {
        Block* previous = blocks_->previous;
        std::free(blocks_);
        blocks_ = previous;
    }
    current_ = nullptr;
    remaining_ = 0;
}

void* Arena::allocate(std::size_t size, std::size_t alignment) {
    auto padding_for = [alignment](const std::byte* at) {
        // Bytes up to the next multiple of the alignment, which must be a power of two: at address
        // 13 with alignment 8, -13 & 7 is 3, giving 16.
        return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(at) & (alignment - 1));
    };
    if (current_ != nullptr) {
        const std::size_t padding = padding_for(current_);
        if (padding <= remaining_ && size <= remaining_ - padding) {
            std::byte* room = current_ + padding;
            current_ = room + size;
            remaining_ -= padding + size;
            return room;
        }
    }
    // A new block, large enough for the request with its worst alignment.
    const std::size_t header = sizeof(Block);
    if (size > static_cast<std::size_t>(-1) - header - alignment) return nullptr;
    std::size_t block_size = header + alignment + size;
    if (block_size < minimum_block_size) block_size = minimum_block_size;
    auto* block = static_cast<Block*>(std::malloc(block_size));
    if (block == nullptr) return nullptr;
    block->previous = blocks_;
    blocks_ = block;
    current_ = reinterpret_cast<std::byte*>(block) + header;
    remaining_ = block_size - header;
    // This second pass always fits: at least alignment + size bytes remain, and padding is at most
    // alignment - 1.
    return allocate(size, alignment);
}

Result<std::string_view> Arena::copy(std::string_view bytes) {
    char* room = TRY(allocate_array<char>(bytes.size()));
    if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
    return std::string_view(room, bytes.size());
}
