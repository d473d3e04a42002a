// velto-check's report as structured lines: each says how much it matters (a problem, a
// warning, news), so that the journal's priority is the writer's word, not a search of the
// words; and whether it may show a secret's last four characters unblotted.
#pragma once

#include <string>
#include <vector>

#include "velto/base/text_out.h"
#include "velto/config/config.h"
#include "velto/text/log.h"

namespace velto {

struct ReportLine {
  Priority priority = Priority::Info;
  std::string text;
  // The credential line shows a secret's last four characters and nothing else of it: it is
  // not blotted, lest a secret that holds its words ("token ; the DNSPod token") blot them out.
  bool unblotted = false;
};

// Written as a stream is; each line starts with its weight: `out.Warning() << "..." << "\n"`.
// A newline ends a line; the weight holds until the writer names another.
class Report {
 public:
  Report& Problem() { return weigh(Priority::Error); }
  Report& Warning() { return weigh(Priority::Warning); }
  Report& Info() { return weigh(Priority::Info); }
  Report& Weighed(Priority p) { return weigh(p); }
  // The next line shows no secret but its last four characters.
  Report& Unblotted() {
    unblotted = true;
    return *this;
  }

  template <class T>
  Report& operator<<(const T& piece) {
    std::string s;
    AppendPiece(s, piece);
    append(s);
    return *this;
  }

  // Every line, the unfinished one too.
  std::vector<ReportLine> Lines() const;

 private:
  Report& weigh(Priority p) {
    priority = p;
    return *this;
  }
  void append(const std::string& text);
  std::vector<ReportLine> lines;
  std::string current;
  Priority priority = Priority::Info;
  bool unblotted = false;
};

// The width of the report's first column, and a label padded to it (on characters, not bytes).
inline constexpr int kLabel = 28;
std::string Padded(std::string text, size_t width = kLabel);

// What may be shown of a secret: its last four characters, or only its length when short.
std::string LastFour(const std::string& secret);

// The records a group's source serves: "home.example.org", with " (电信)" when it has a line;
// and names joined with commas.
std::vector<std::string> NamesOf(const Config& config, const SourceGroup& group);
std::string JoinedNames(const std::vector<std::string>& names);

}  // namespace velto
