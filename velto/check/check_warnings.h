// velto-check's warnings of the mistakes people make in a configuration file: what a
// reading of its lines, its values and its file mode finds, though velto would run with it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "velto/config/config.h"

namespace quire {
class Quire;
}

namespace velto {

// Who else can read the credential, or change what velto does. Warnings only: the exit
// status stays what the file's use makes it.
void OwnershipWarnings(const std::string& path, bool holdsSecret, std::ostream& out);

// What a line-by-line reading finds that the document cannot say: comments after values or
// headers, duplicates (with which one wins), keys velto does not know (with the closest one),
// and characters that hide in credentials and names.
void LineWarnings(std::string_view data, std::ostream& out);

// Mistakes in what the keys hold: a credential of one API given for the other, a URL for a
// zone, the zone written into the prefix.
// Whether `v` has the shape of a DNSPod token ID: digits, and nothing else.
bool IsTokenId(std::string_view v);

void ValueWarnings(const quire::Quire& ini, const Config& config, std::ostream& out);

// The notification settings' mistakes that still send something: a 钉钉 URL copied with the
// timestamp and sign that expire within the hour, a {word} velto does not fill.
void NotifyWarnings(const NotifyConfig& notify, std::ostream& out);

}  // namespace velto
