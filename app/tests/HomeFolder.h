// Points HOME at a fresh temporary folder for the life of the object, so the staging
// folder "$HOME/dokumler" is the test's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "PsTempFolder.h"

class TTestHome {
public:
  TTestHome() {
    if (const char* old = std::getenv("HOME")) OldHome = old;
    ::setenv("HOME", Home.Path().c_str(), 1);
  }
  ~TTestHome() {
    if (OldHome) ::setenv("HOME", OldHome->c_str(), 1);
    else ::unsetenv("HOME");
  }
  std::string Staging() const { return Home / "dokumler"; }
  std::string Staged(const std::string& name) const { return Staging() + "/" + name; }

  pstest::TTempFolder Home;
  pstest::TTempFolder Work;  // where the source files lie

private:
  std::optional<std::string> OldHome;
};
