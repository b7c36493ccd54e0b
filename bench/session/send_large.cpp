// Sends one message with the given file attached through TPsSMTP, as the main window does
// (ResetMessage, fill, OpenSession(1000), SendMail, CloseSession). Used by send_large.sh,
// which measures its wall time and peak memory; it prints nothing on success.
#include <cstdio>
#include <exception>
#include <string>

#include "PsMessage.h"
#include "PsSMTP.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST PORT FILE\n", argv[0]);
    return 2;
  }
  TPsSMTP smtp;
  TPsMessage message;
  try {
    smtp.SetHost(argv[1]);
    smtp.SetPort(std::stoi(argv[2]));
    message.ResetMessage();
    message.From.Address = "bench@example.com";
    message.Recipients.AddressesFromText("sink@example.com");
    message.Subject = "large attachment";
    message.Body = {"The attached file is sent to measure the streaming of attachments."};
    message.AddAttachment(argv[3]);
    smtp.OpenSession(1000);
    smtp.SendMail(message);
    smtp.CloseSession();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "send failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
