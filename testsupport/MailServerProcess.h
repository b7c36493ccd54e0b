// Test helpers for the end-to-end tests: the aiosmtpd harness (mail_server.py) as a child
// process on a free loopback port, and the files it writes per message.
#pragma once

#include "PsTempFolder.h"
#include "PsTestProcess.h"

#include <map>
#include <string>
#include <vector>

// The tests' temporary folder, under the name these tests know it by.
using TempDir = pstest::TTempFolder;

// Starts /usr/bin/python3 mail_server.py --port 0 --out DIR [--auth-login USER:PASSWORD];
// the constructor waits (at most 20 s) for the port line and throws std::runtime_error
// when none comes. The child is stopped with the object (PsTestProcess.h), also when the
// constructor throws.
class MailServerProcess {
public:
  explicit MailServerProcess(const std::string& outDir, const std::vector<std::string>& extraArguments = {});
  MailServerProcess(const MailServerProcess&) = delete;
  MailServerProcess& operator=(const MailServerProcess&) = delete;

  int Port() const { return ServerPort; }

private:
  pstest::TChildProcess Child;
  int ServerPort = 0;
};

// One message as the harness recorded it: its "key<TAB>value" summary (values UTF-8 with
// control bytes as \xNN), its raw bytes and the decoded payload of each part.
struct ReceivedMessage {
  std::multimap<std::string, std::string> Summary;
  std::string Raw;
  std::vector<std::string> Parts;

  // The first value of key, or "<missing key>" so a comparison shows what was absent.
  std::string Value(const std::string& key) const;
  std::vector<std::string> Values(const std::string& key) const;
};

// Loads message number n (from 1) of the folder; throws std::runtime_error when missing.
ReceivedMessage LoadReceivedMessage(const std::string& outDir, int n);
// How many messages the folder holds.
int CountReceivedMessages(const std::string& outDir);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// UTF-8 text converted to the Windows-1254 bytes the libraries hold (glibc iconv).
std::string ToWindows1254(const std::string& utf8);
