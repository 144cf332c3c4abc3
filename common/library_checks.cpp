// The programs are built without exceptions, but the standard library still
// reports a failed check (a string_view position past the end, a vector
// asked for more than it can hold) through the throw hooks of its object
// functexcept.o, and linking any one of them pulls in that whole object and
// with it the exception runtime and the demangler: about 190 kB of each
// static binary, and its start-up pool. Every member of that object is
// defined here, so the linker never needs it; each ends the process at once
// (our callers never reach them). Defining only some would make the link
// fail with a duplicate symbol as soon as code calls another, such as
// std::vector::reserve (__throw_length_error) or std::string(n, c).
// tests/link_check builds a program that uses them. Linked into the
// programs only, never into the tests.
#include <bits/functexcept.h>

#include <cstdlib>

namespace std {

void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std
