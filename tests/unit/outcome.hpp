// A result as text: the value, or the failure's name.
#pragma once

#include <string>
#include <type_traits>

#include "common/failure.hpp"

template <class T>
std::string outcome(const Result<T>& result) {
    if (!result) return std::string(failure_name(result.error()));
    return std::to_string(*result);
}
