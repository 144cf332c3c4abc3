// The doctor's memory: what it gathers lives in the run's arena until the
// end. The first allocation that fails latches one out-of-memory state
// instead of a failure passed up through every piece; main looks at it
// before it renders a report and ends the run with "error: OutOfMemory",
// so nothing built from missing pieces is ever shown.
#pragma once

#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/arena.hpp"
#include "common/failure.hpp"

class Memory {
public:
    explicit Memory(Arena& arena) : arena_(arena) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // A copy that lives as long as the run; empty once memory ran out.
    std::string_view copy(std::string_view text) {
        const Result<std::string_view> copied = arena_.copy(text);
        if (copied) return *copied;
        exhausted_ = true;
        return {};
    }

    // A new T made of `arguments`; nullptr once memory ran out.
    template <class T, class... Arguments>
    T* make(Arguments&&... arguments) {
        static_assert(std::is_trivially_destructible_v<T>, "an arena never runs destructors");
        const Result<T*> room = arena_.allocate_array<T>(1);
        if (!room) {
            exhausted_ = true;
            return nullptr;
        }
        return new (*room) T{std::forward<Arguments>(arguments)...};
    }

    // Room for `count` values of T, uninitialised; nullptr once memory ran out.
    template <class T>
    T* make_array(std::size_t count) {
        const Result<T*> room = arena_.allocate_array<T>(count);
        if (room) return *room;
        exhausted_ = true;
        return nullptr;
    }

    // The value of one of brightness's own steps, which take the arena and
    // fail with OutOfMemory like any other failure: that one latches here.
    template <class T>
    Result<T> watch(Result<T> result) {
        if (!result && result.error() == FailureKind::OutOfMemory) exhausted_ = true;
        return result;
    }

    Arena& arena() { return arena_; }
    bool exhausted() const { return exhausted_; }

private:
    Arena& arena_;
    bool exhausted_ = false;
};

// A list in the arena: appended to at the end, walked in order.
template <class T>
class List {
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

    List() = default;
    // Copies would share nodes and then append to each other's ends.
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // The new element; nullptr (and nothing added) once memory ran out.
    T* append(Memory& memory, const T& value) {
        Node* node = memory.make<Node>(value, nullptr);
        if (node == nullptr) return nullptr;
        *tail_ = node;
        tail_ = &node->next;
        ++size_;
        return &node->value;
    }

    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(nullptr); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    Node* head_ = nullptr;
    Node** tail_ = &head_;
    std::size_t size_ = 0;
};
