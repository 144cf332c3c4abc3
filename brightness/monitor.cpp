#include "brightness/monitor.hpp"

// FIXME: the DDC/CI path through ddcutil is not built yet; every monitor
// request fails and is answered with the failure marker.
Result<std::uint8_t> read_monitor_percent(std::string_view, Arena&) { return fail(FailureKind::CommandFailed); }
Result<void> write_monitor_percent(std::string_view, std::uint8_t, Arena&) { return fail(FailureKind::CommandFailed); }
