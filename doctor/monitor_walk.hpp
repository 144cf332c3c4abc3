// The road of "brightness get" for an external monitor, step by step: the
// ddcutil the search finds, the listing (the cache's, or a detect run's),
// the block that names the connector, and the getvcp run on its address.
#pragma once

#include <string_view>

#include "doctor/machine.hpp"
#include "doctor/report.hpp"

Result<ConnectorReport*> walk_monitor(Machine& machine, std::string_view connector);
