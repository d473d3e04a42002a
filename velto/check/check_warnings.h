// velto-check's warnings of the mistakes people make in a configuration file: what a
// reading of its lines, its values and its file mode finds, though velto would run with it.
#pragma once

#include <string>
#include <string_view>

#include "velto/base/text_out.h"
#include "velto/config/config.h"

namespace quire {
class Quire;
}

namespace velto {

// Who else can read the credential, or change what velto does. Warnings only: the exit
// status stays what the file's use makes it.
void OwnershipWarnings(const std::string& path, bool holdsSecret, TextOut& out);

// What a line-by-line reading finds that the document cannot say: comments after values or
// headers, duplicates (with which one wins), keys velto does not know (with the closest one),
// and characters that hide in credentials and names.
void LineWarnings(std::string_view data, TextOut& out);

// Mistakes in what the keys hold: a credential of one API given for the other, a URL for a
// zone, the zone written into the prefix.
// Whether `v` has the shape of a DNSPod token ID: digits, and nothing else.
bool IsTokenId(std::string_view v);

// Each warning names the line of the key it is about.
void ValueWarnings(const quire::Quire& ini, const Config& config, TextOut& out);

// The line (from 1) of `key` in `section` of the file's text that velto reads, the first one;
// 0 when the key is not there.
size_t KeyLine(std::string_view data, std::string_view section, std::string_view key);

// The notification settings' mistakes that still send something: a 钉钉 URL copied with the
// timestamp and sign that expire within the hour, a {word} velto does not fill. With the file's
// text, each names its line.
void NotifyWarnings(const NotifyConfig& notify, TextOut& out, std::string_view data = {});

}  // namespace velto
