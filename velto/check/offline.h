// velto-check's report of the file itself, asking nothing: its bytes, each section, and what
// velto would make of its settings. Each returns false when something is not usable.
#pragma once

#include "quire/quire.h"
#include "velto/check/report.h"
#include "velto/config/config.h"

namespace velto {

// A byte-order mark, keys above the first header, UTF-16.
bool FileFindings(const quire::Quire& ini, Report& out);

// One line per section: what velto makes of it.
bool SectionLines(const quire::Quire& ini, Report& out);

// The credential, once, verbose, the API, each family's sources and the receivers.
bool SettingLines(const quire::Quire& ini, const Config& config, Report& out);

}  // namespace velto
