/*
 * Builds one shell command, with both paths in single quotes so that spaces survive, and waits for
 * its exit status.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <stdexcept>

TestCertificates::TestCertificates() {
  const std::string command = "/bin/sh '" + std::string(POSTACI_SESSION_TESTS_DIR) + "/make_test_certificates.sh' '" +
                              Dir.Path() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_certificates.sh failed");
}
