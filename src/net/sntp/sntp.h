// The SNTP client: one blocking query of a time server.
#pragma once

#include <string>

// How long a query waits for the reply.
constexpr int sntpReplyTimeoutMs = 5000;

// Sends one request to host:port (an IPv4 address or a name) and waits for the
// reply. On success sets clockOffset to the measured offset and returns true;
// otherwise logs why, leaves the offset as it was and returns false. Replies
// that fail their checks are logged and ignored while the wait lasts.
bool queryTimeServer(const std::string& host, const std::string& port = "123");

// The same query without touching clockOffset: the measured offset goes to
// `offset`. When cancelFd is a descriptor (an eventfd, say), its becoming
// readable ends the wait at once and the query fails without a log line.
bool measureTimeOffset(const std::string& host, const std::string& port, int cancelFd, double& offset);
