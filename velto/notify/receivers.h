// The notification services velto knows by their host: the body each takes when the file
// gives none, how each says yes and no (several refuse with HTTP 200), their size limits, and
// the signatures of the robots that ask for one. A user pastes the robot's URL and nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velto/base/clock.h"
#include "velto/base/transport.h"

namespace velto {

enum class Service { Generic, DingTalk, Feishu, Lark, WeCom, ServerChan, Bark, Telegram, Ntfy };

// By the URL's host; Generic for any other (a self-hosted server is one).
Service ServiceOf(std::string_view url);

// "钉钉", "飞书", "Telegram"...; empty for Generic.
std::string_view ServiceName(Service service);

// The body, with placeholders, when notify_body is not set; empty: a GET of the URL, as for an
// unknown receiver. Telegram's needs the chat, from the URL's chat_id; without one, empty.
std::string DefaultBody(Service service, std::string_view url);

// The most bytes a message may take (the body, else the URL); 0: no limit velto knows of.
size_t MessageLimit(Service service);

// What a receiver's answer means: accepted or not, and in the service's own words
// ("200: 钉钉 refused: 310000 keywords not in content", with what to do when velto knows).
struct Verdict {
  bool accepted = false;
  std::string said;
  // A receiver that refuses for a while (钉钉 for 10 minutes after 20 messages a minute): no
  // retry is worth sending before this.
  std::chrono::minutes retryAfter{0};
};
Verdict Judge(Service service, long status, std::string_view body);

// Whether the service signs with notify_secret (钉钉's 加签, 飞书's 签名校验).
bool Signs(Service service);

// `request` signed with `secret` at `now`: 钉钉's timestamp and sign in the URL, 飞书's in the
// JSON body. Unchanged for a service that does not sign, or an empty secret.
HttpRequest Signed(Service service, std::string_view secret, HttpRequest request, WallTime now);

// The signatures themselves, base64: 钉钉's over timestamp (ms) "\n" secret keyed with the
// secret; 飞书's over nothing, keyed with timestamp (s) "\n" secret.
std::string DingTalkSign(std::string_view secret, int64_t milliseconds);
std::string FeishuSign(std::string_view secret, int64_t seconds);

}  // namespace velto
