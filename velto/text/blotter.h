// What no output may show: any run of a secret's characters, however it was written.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Finds every run of characters of the secrets in a text, in time linear in the text's length
// (a suffix automaton per secret): any run of 8 or more consecutive characters of one (the
// whole secret when it is shorter, from 4 characters up), in any ASCII case, also when its
// characters are percent-encoded or JSON-escaped or zero-width characters stand among them.
class SecretBlotter {
 public:
  SecretBlotter();
  explicit SecretBlotter(const std::vector<std::string>& secrets);
  ~SecretBlotter();
  SecretBlotter(SecretBlotter&&) noexcept;
  SecretBlotter& operator=(SecretBlotter&&) noexcept;

  // `text` with each run found replaced by "***".
  std::string Blot(std::string_view text) const;

  struct Automaton;

 private:
  std::vector<std::unique_ptr<Automaton>> automata;
};

}  // namespace velto
