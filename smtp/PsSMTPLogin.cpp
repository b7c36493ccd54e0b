/*
 * Sends a user name and password to an SMTP server, either packed into one AUTH PLAIN command or
 * as two answers within an AUTH LOGIN dialogue, each step naming the reply code it accepts.
 */
#include "PsSMTPLogin.h"

#include <cstdint>
#include <vector>

#include "PsCoder3to4.h"
#include "PsTCPConnection.h"

namespace {
const std::vector<int16_t> kAuthContinueCodes{334};
const std::vector<int16_t> kAuthSuccessCodes{235};

std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }
}  // namespace

void LoginWithPlain(TPsTCPConnection& connection, const std::string& user, const std::string& password) {
  std::string answer;
  // The 2 counts the NUL separators: "u" and "pw" make 5 bytes.
  answer.reserve(user.size() + password.size() + 2);
  answer += '\0';
  answer += user;
  answer += '\0';
  answer += password;
  connection.SendCommand("AUTH PLAIN " + Base64(answer), kAuthSuccessCodes);
}

void LoginWithLogin(TPsTCPConnection& connection, const std::string& user, const std::string& password) {
  connection.SendCommand("AUTH LOGIN", kAuthContinueCodes);
  connection.SendCommand(Base64(user), kAuthContinueCodes);
  connection.SendCommand(Base64(password), kAuthSuccessCodes);
}
