// A stand-alone program for the settings tests: it runs the window's creation against a
// view in memory, prints the three fields it loaded (one per line), puts its arguments
// into them and runs the window's closing, which writes the settings file beside it.
#include <cstdio>

#include "FakeMailerView.h"
#include "MailerForm.h"
#include "PsPlatformFiles.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HOST FROM TO\n", argv[0]);
    return 2;
  }
  TFakeMailerView view;
  TMailerForm form(view, DefaultPlatformFiles());
  view.Form = &form;
  form.FormCreate();
  std::printf("%s\n%s\n%s\n", view.Fields[TMailerField::ledHost].c_str(), view.Fields[TMailerField::ledFrom].c_str(),
              view.Fields[TMailerField::ledTo].c_str());
  view.Fields[TMailerField::ledHost] = argv[1];
  view.Fields[TMailerField::ledFrom] = argv[2];
  view.Fields[TMailerField::ledTo] = argv[3];
  try {
    form.FormClose();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
