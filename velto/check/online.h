// velto-check's report online: what each address source answers and every name's records, as
// a run would see them, asking the provider only to list; and -t's test message.
#pragma once

#include "velto/check/check.h"
#include "velto/check/report.h"
#include "velto/config/config.h"

namespace velto {

// Each family's sources, then every name's records. False when something is not usable.
bool OnlineReport(const CheckOptions& options, const Config& config, Report& out);

// One test message and one heartbeat, and what the receivers answered; the exit status.
int NotifyTest(const CheckOptions& options, const Config& config, Report& out);

}  // namespace velto
