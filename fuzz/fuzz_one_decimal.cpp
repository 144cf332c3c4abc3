// format_one_decimal on any 64-bit pattern against the independent model.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/float_format.hpp"
#include "tests/models/one_decimal_model.hpp"

// Takes the first eight bytes of the input as a double and aborts when formatter and model differ;
// shorter inputs, NaN and infinities are passed over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(double)) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) return 0;
    if (format_one_decimal(value).view() != model::one_decimal(value)) std::abort();
    return 0;
}
