// An independent model of the one-decimal rendering, for tests and fuzzing:
// the shortest digits found with printf and strtod, written out in full, and
// half-up rounding done on that decimal string.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace model {

// The shortest digits found another way: the fewest significant digits at
// which a decimal reads back as the same double. At each length printf's
// correctly rounded %e is the nearest candidate; just below a power of two
// the spacing under the value is half that above it, so the neighbour on
// the wide side can read back where the nearest does not.
inline bool reads_back(unsigned long long significand, int exponent, double magnitude) {
    const std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
    return std::strtod(text.c_str(), nullptr) == magnitude;
}

inline void shortest_digits(double magnitude, std::string& digits, int& exponent) {
    for (int precision = 0; precision <= 16; ++precision) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
        const char* e = std::strchr(text, 'e');
        std::string nearest;
        for (const char* at = text; at != e; ++at)
            if (*at != '.') nearest += *at;
        const int scale = std::atoi(e + 1) - precision;  // value = significand × 10^scale
        const unsigned long long significand = std::stoull(nearest);
        unsigned long long chosen = 0;
        if (reads_back(significand, scale, magnitude)) chosen = significand;
        else if (reads_back(significand + 1, scale, magnitude)) chosen = significand + 1;
        else if (significand > 1 && reads_back(significand - 1, scale, magnitude)) chosen = significand - 1;
        else continue;
        digits = std::to_string(chosen);
        exponent = scale + static_cast<int>(digits.size()) - 1;
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        return;
    }
}

// Half-up at the hundredths place, on a fully written-out decimal string.
inline std::string one_decimal(double value) {
    std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    std::string digits;
    int exponent = 0;
    if (magnitude == 0.0) {
        digits = "0";
    } else {
        shortest_digits(magnitude, digits, exponent);
    }
    // Write out integer and fraction parts with at least two fraction digits.
    std::string integer, fraction;
    const int point = exponent + 1;
    if (point <= 0) {
        integer = "0";
        fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        integer = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        integer = digits.substr(0, static_cast<std::size_t>(point));
        fraction = digits.substr(static_cast<std::size_t>(point));
    }
    fraction += "00";
    std::string kept = integer + fraction[0];
    if (fraction[1] >= '5') {
        int at = static_cast<int>(kept.size()) - 1;
        while (at >= 0 && kept[static_cast<std::size_t>(at)] == '9') kept[static_cast<std::size_t>(at--)] = '0';
        if (at < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<std::size_t>(at)];
    }
    const std::size_t whole = kept.size() - 1;
    std::size_t lead = 0;
    while (lead + 1 < whole && kept[lead] == '0') ++lead;
    return sign + kept.substr(lead, whole - lead) + "." + kept.substr(whole);
}

}  // namespace model
