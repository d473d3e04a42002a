// What the process settles about itself before it trusts its surroundings: the standard
// descriptors, broken pipes, TLS key logs, core dumps and the time zone.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velto {

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed, so that no socket opened
// later can become standard error and receive log lines.
void OpenMissingStandardDescriptors();

// A reader that went away must not end the daemon; done before the first write.
void IgnoreBrokenPipes();

// SIGTERM, SIGINT and SIGHUP end velto at once, as their default action does; as the first
// process of a PID namespace (a container), where the kernel drops a signal left to its
// default, with the status a shell reports for the signal (128 + its number).
void EndOnSignals();

// libcurl would write TLS session secrets to the file SSLKEYLOGFILE names.
void ForgetTlsKeyLog();

// No core file, and on Linux no ptrace or /proc access by other processes of the same user:
// the process holds the API secrets from here on.
void KeepSecretsOutOfCores();

// One malloc arena, and large blocks (a big reply, its parse) mapped on their own so that they
// go back to the system when freed: a daemon that lives for months must not keep the high-water
// mark of its worst reply. glibc only; elsewhere nothing.
void KeepMallocSmall();

// The zone file a TZ value (null: unset) makes the C library read, given its TZDIR.
std::string TimeZoneFile(const char* tz, const char* tzdir);

// Why the log's times will be UTC although TZ names a zone: "TZ \"Asia/Shanghai\" names a zone
// this system does not have (no /usr/share/zoneinfo/Asia/Shanghai): the log's times are UTC".
// Empty when the zone is there, TZ is unset or empty, or it is a rule such as "CST-8".
std::string TimeZoneProblem(const char* tz, const char* tzdir);

// Reads the zone only if it is a regular file (a FIFO would block the first log line for
// ever); otherwise the log runs on UTC. Call before anything asks for local time.
void SettleTimeZone();

}  // namespace velto
