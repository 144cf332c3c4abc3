/*
 * Checks format_one_decimal in three ways: a table of worked values, the largest finite double
 * written in full, and a comparison with a separate model. The comparison covers random doubles of
 * several kinds and then the powers of two from the smallest subnormal up.
 */
#include "common/float_format.hpp"
#include "tests/models/one_decimal_model.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(FormatOneDecimal, WorkedExamplesAndEdges) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"}, {12.34, "12.3"}, {12.35, "12.4"}, {12.25, "12.3"}, {0.25, "0.3"}, {0.35, "0.4"},
        {0.95, "1.0"}, {9.96, "10.0"}, {100.0, "100.0"}, {0.05, "0.1"}, {0.049, "0.0"},
        {600.0 / 950.0 * 100.0, "63.2"}, {-1.25, "-1.3"}, {-0.04, "-0.0"}, {-0.0, "-0.0"},
        {3.0, "3.0"}, {0.96, "1.0"}, {99.95, "100.0"}, {0.006, "0.0"}, {0.0096, "0.0"}, {1e-300, "0.0"},
        {0.06, "0.1"}, {0.096, "0.1"}, {12.0, "12.0"}, {75.0, "75.0"}, {40.0, "40.0"}, {999.96, "1000.0"},
        {1e21, "1000000000000000000000.0"}, {5e-324, "0.0"}, {123456789.04, "123456789.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_one_decimal(c.value).view(), c.text);
    }
}

TEST(FormatOneDecimal, LargestDoubleIsWrittenInFull) {
    // The 17 significant digits are followed by zeros, not by the exact binary expansion: 17 + 292
    // digits and ".0" make 311 characters.
    const std::string expected = "17976931348623157" + std::string(292, '0') + ".0";
    EXPECT_EQ(expected.size(), 311u);
    EXPECT_EQ(format_one_decimal(DBL_MAX).view(), expected);
    EXPECT_EQ(format_one_decimal(-DBL_MAX).view(), "-" + expected);
}

TEST(FormatOneDecimal, AgreesWithAnIndependentModelOnRandomDoubles) {
    // A fixed seed gives the same engine sequence on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    for (int i = 0; i < 200000; ++i) {
        double value;
        switch (i % 6) {
            case 0: value = percent(random); break;
            case 1: value = std::round(percent(random) * 1000.0) / 1000.0; break;  // many near-ties
            case 4: {
                // A few steps of the spacing around a hundredth or a half-tenth.
                value = static_cast<double>(random() % 100000000) / (random() % 2 ? 100.0 : 1000.0);
                // From -3 to 3 steps; negative ones move towards zero, and 0 leaves the value
                // itself.
                const int steps = static_cast<int>(random() % 7) - 3;
                for (int s = 0; s < std::abs(steps); ++s) value = std::nextafter(value, steps < 0 ? 0.0 : 1e300);
                break;
            }
            case 5: value = std::ldexp(1.0, 40) * (0.5 + percent(random) / 50.0); break;  // both sides of 2^40
            case 2: value = std::ldexp(percent(random), static_cast<int>(random() % 200) - 100); break;
            default: {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                // Infinities and NaNs are left out of the comparison; continue goes on with the
                // outer loop, not the switch.
                if (!std::isfinite(value)) continue;
            }
        }
        // ASSERT stops at the first mismatch, which keeps one error from being reported thousands
        // of times.
        ASSERT_EQ(format_one_decimal(value).view(), model::one_decimal(value)) << "bits of " << value;
    }
    // Powers of two, where the spacing below a value is half that above it.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double value = std::ldexp(1.0, exponent);
        ASSERT_EQ(format_one_decimal(value).view(), model::one_decimal(value)) << "2^" << exponent;
    }
}

}  // namespace
