// What the protected-session suites share: the test account, the check that its password
// shows nowhere, and a send that is expected to fail.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PsCoder3to4.h"
#include "PsMessage.h"
#include "PsSMTP.h"
#include "WindowSend.h"

namespace sessionlogin {

inline const std::string kUser = "posta.kullanici";
inline const std::string kPassword = "Gizli-Parola-42!";

inline std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

// Every form in which the password could leak: as it is, and Base64 alone or in the
// PLAIN answer.
inline std::vector<std::string> SecretForms() {
  return {kPassword, Base64(kPassword), Base64(std::string(1, '\0') + kUser + '\0' + kPassword)};
}

inline void ExpectNoSecret(const std::string& text) {
  for (const std::string& secret : SecretForms()) EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(secret)));
}

// A session with the test account's login and one message, its status texts kept.
class LoginSession : public ::testing::Test {
protected:
  LoginSession() {
    Smtp.HeloName = "client.test";
    Smtp.Timeouts.SetAll(10000);
    Smtp.OnStatus = [this](TPsComponent*, TPsStatus, const std::string& text) { Statuses.push_back(text); };
    Message.ResetMessage();
    Message.From.Address = "gonderen@example.com";
    Message.Recipients.AddressesFromText("alici@example.com");
    Message.Subject = "TLS ile rapor";
  }

  void UseServer(int port, TPsSecurity security, const std::string& host) {
    Smtp.SetHost(host);
    Smtp.SetPort(port);
    Smtp.Security = security;
    Smtp.Username = kUser;
    Smtp.Password = kPassword;
    Smtp.SetAuthenticationType(atAutomatic);
  }

  void SendAsTheWindowDoes() { ::SendAsTheWindowDoes(Smtp, Message); }

  // The send's failure text; fails the test when the send succeeds.
  template <class E>
  std::string SendExpectingFailure() {
    try {
      SendAsTheWindowDoes();
    } catch (const E& failure) {
      return failure.what();
    }
    ADD_FAILURE() << "the send succeeded";
    return {};
  }

  void ExpectNoSecretAnywhere(const std::string& failure) {
    ExpectNoSecret(failure);
    for (const std::string& text : Statuses) ExpectNoSecret(text);
  }

  TPsSMTP Smtp;
  TPsMessage Message;
  std::vector<std::string> Statuses;
};

}  // namespace sessionlogin
