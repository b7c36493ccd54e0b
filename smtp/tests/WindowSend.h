// The main window's order of calls for one send, for the end-to-end tests: OpenSession
// with the window's 1000 ms, SendMail, and CloseSession whenever the session is still
// open, also after a failure (which then passes on).
#pragma once

#include "PsMessage.h"
#include "PsSMTP.h"

inline void SendAsTheWindowDoes(TPsSMTP& smtp, TPsMessage& message) {
  try {
    smtp.OpenSession(1000);
    smtp.SendMail(message);
  } catch (...) {
    if (smtp.IsConnected()) smtp.CloseSession();
    throw;
  }
  if (smtp.IsConnected()) smtp.CloseSession();
}
