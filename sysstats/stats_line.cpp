/*
 * Writes one JSON object as fixed text alternating with formatted figures, each figure inside
 * quotes as a string. The first failed write ends the function with its failure, so the pieces
 * before it are already out and the line stays unfinished.
 */
#include "sysstats/stats_line.hpp"

#include "common/decimal.hpp"
#include "common/float_format.hpp"
#include "common/io.hpp"

Result<void> write_stats_line(int descriptor, const Stats& stats) {
    TRY(write_all(descriptor, "{ \"mem\":\""));
    TRY(write_all(descriptor, format_one_decimal(stats.mem).view()));
    TRY(write_all(descriptor, "\", \"cpu\": \""));
    TRY(write_all(descriptor, format_one_decimal(stats.cpu).view()));
    TRY(write_all(descriptor, "\", \"cputemp\": \""));
    TRY(write_all(descriptor, format_decimal_integer(stats.cputemp).view()));
    TRY(write_all(descriptor, "\", \"memper\": \""));
    TRY(write_all(descriptor, format_one_decimal(stats.memper).view()));
    TRY(write_all(descriptor, "\", \"diskper\": \""));
    TRY(write_all(descriptor, format_one_decimal(stats.diskper).view()));
    return write_all(descriptor, "\" }\n");
}
