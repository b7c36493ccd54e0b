// The certificates of the TLS tests, made at test time by make_test_certificates.sh into a
// temporary folder that goes with the object.
#pragma once

#include <string>

#include "MailServerProcess.h"

class TestCertificates {
public:
  // Runs the script (openssl command line); throws std::runtime_error when it fails.
  TestCertificates();

  std::string CaFile() const { return Dir.Path() + "/ca.pem"; }
  // NAME.pem and NAME.key of good, expired, wrongname or untrusted.
  std::string Certificate(const std::string& name) const { return Dir.Path() + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return Dir.Path() + "/" + name + ".key"; }
  const std::string& Folder() const { return Dir.Path(); }

private:
  TempDir Dir;
};
