// The platform's default error report for a failure that no handler of the program catches.
// Each window's application defines ReportUnhandledFailure; the window's handlers hand their
// failures to it at their edge (RunReporting), so that no exception unwinds through the
// toolkit's frames, which are not built to run clean-ups for it.
#pragma once

#include <exception>
#include <string>

#include "MailerText.h"

// Shows the report (the message is code page 1254 bytes); the program goes on.
void ReportUnhandledFailure(const std::string& message);

// Runs handler; a failure it lets through goes to the error report.
template <typename Handler>
void RunReporting(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ReportUnhandledFailure(failure.what());
  } catch (...) {
    ReportUnhandledFailure(MailerText(TMailerText::UnknownFailure));
  }
}
