// Built like the programs (no exceptions, linked statically where they
// are, with common/library_checks.cpp): code that calls the standard
// library's throw hooks must compile and link. Prints what it made, so the
// test can check it ran.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main() {
    std::vector<int> numbers;
    numbers.reserve(8);                     // __throw_length_error
    numbers.push_back(42);
    const std::string dashes(3, '-');       // __throw_length_error, __throw_logic_error
    const std::string_view word = "checks";
    const std::string_view tail = word.substr(2);  // __throw_out_of_range_fmt
    std::printf("%s%d%.*s\n", dashes.c_str(), numbers.at(0), static_cast<int>(tail.size()), tail.data());  // at: out_of_range_fmt
    return 0;
}
