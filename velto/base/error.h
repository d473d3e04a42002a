// The daemon's error value: a message, returned beside a result, never thrown.
#pragma once

#include <string>

namespace velto {

// How far a provider's refusal reaches: the one name, every name of its domain, or the whole
// account (a bad credential, a rate limit: calling again only makes it worse).
enum class Reach { Name, Domain, Account };

struct Error {
  std::string message;
  Reach reach = Reach::Name;
  // Why, in more words than the message (the provider's code and text, say), for the verbose
  // log; empty when the message says it all.
  std::string detail{};
  // The provider's own code for a refusal ("-1", "AuthFailure.SignatureFailure"); empty for
  // anything else. Holds key on it, never on the message.
  std::string code{};
  // A rate limit ("too frequent", "retry later"), not a ban: its hold is minutes, not hours.
  bool throttle = false;
  // An exchange's failure without the exchange's name ("Couldn't connect to server"), where the
  // message names it by its URL: a receiver's URL holds its token.
  std::string cause{};
};

// Why, in the most words the error has: its detail when it gives one, else its message.
inline std::string Why(const Error& e) { return e.detail.empty() ? e.message : e.detail; }

}  // namespace velto
