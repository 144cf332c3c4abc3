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

    // Room for `count` values of T, uninitialised; nullptr once memory ran out.
    template <class T>
    T* make_array(std::size_t count) {
        const Result<T*> room = arena_.allocate_array<T>(count);
        exhausted_ |= !room;
        return room ? *room : nullptr;
    }
    // A new T made of `arguments`; nullptr once memory ran out.
    template <class T, class... Arguments>
    T* make(Arguments&&... arguments) {
        static_assert(std::is_trivially_destructible_v<T>, "an arena never runs destructors");
        T* room = make_array<T>(1);
        return room != nullptr ? new (room) T{std::forward<Arguments>(arguments)...} : nullptr;
    }
    // A copy that lives as long as the run; empty once memory ran out.
    std::string_view copy(std::string_view text) {
        char* room = make_array<char>(text.size());
        return room != nullptr ? std::string_view(room, text.copy(room, text.size())) : std::string_view();
    }
    // The value of one of brightness's own steps, which take the arena and
    // fail with OutOfMemory like any other failure: that one latches here.
    template <class T>
    Result<T> watch(Result<T> result) {
        exhausted_ |= !result && result.error() == FailureKind::OutOfMemory;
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
    struct Iterator {
        const Node* node;
        const T& operator*() const { return node->value; }
        Iterator& operator++() {
            node = node->next;
            return *this;
        }
        bool operator==(const Iterator&) const = default;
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

    Iterator begin() const { return {head_}; }
    Iterator end() const { return {nullptr}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    Node* head_ = nullptr;
    Node** tail_ = &head_;
    std::size_t size_ = 0;
};
