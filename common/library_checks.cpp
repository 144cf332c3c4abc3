// The programs are built without exceptions. The one hook through which the
// standard library would still throw (a string_view position past the end,
// which our callers never pass) ends the process at once instead; defining it
// here also keeps the whole exception runtime, with the memory pool it sets
// up at start-up, out of the static binaries. Linked into the programs only,
// never into the tests.
#include <cstdlib>

namespace std {

[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }

}  // namespace std
