// A list whose nodes live in the run's arena: appended to at the end,
// walked in order, never freed one by one. For values that need no
// destructor, as nothing in an arena is ever destroyed.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "common/arena.hpp"
#include "common/failure.hpp"

template <class T>
class ArenaList {
    static_assert(std::is_trivially_destructible_v<T>, "an arena never runs destructors");

    struct Node {
        T value;
        Node* next;
    };

public:
    class Iterator {
    public:
        explicit Iterator(const Node* node) : node_(node) {}
        const T& operator*() const { return node_->value; }
        const T* operator->() const { return &node_->value; }
        Iterator& operator++() {
            node_ = node_->next;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const Node* node_;
    };

    Result<T*> append(Arena& arena, const T& value) {
        Node* node = TRY(arena.allocate_array<Node>(1));
        new (node) Node{value, nullptr};
        *tail_ = node;
        tail_ = &node->next;
        ++size_;
        return &node->value;
    }

    // The value of a step that may have failed: its failure passes on.
    Result<T*> append(Arena& arena, const Result<T>& value) {
        if (!value) return fail(value.error());
        return append(arena, *value);
    }

    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(nullptr); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    ArenaList() = default;
    // Copies would share nodes and then append to each other's ends.
    ArenaList(const ArenaList&) = delete;
    ArenaList& operator=(const ArenaList&) = delete;

private:
    Node* head_ = nullptr;
    Node** tail_ = &head_;
    std::size_t size_ = 0;
};
