// Whether brightness could write the detect cache now, told without
// writing: write_detect_cache creates a file beside the cache, writes the
// listing into it and renames it over the cache's name, and each of those
// can be refused for reasons that are there to be read.
#pragma once

#include <cstddef>

#include "doctor/facts.hpp"

CacheWriteForecast forecast_cache_write(const char* cache_path, std::size_t listing_size);
