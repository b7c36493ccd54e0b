// Points the home folder (HOME, USERPROFILE on Windows) at a fresh temporary folder for the
// life of the object, so the staging folder "<home>/dokumler" is the test's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "PsPlatformFiles.h"
#include "PsTempFolder.h"
#include "PsTestSystem.h"

class TTestHome {
public:
  TTestHome() {
    if (const char* old = std::getenv(pstest::HomeFolderVariable())) OldHome = old;
    pstest::SetEnvironment(pstest::HomeFolderVariable(), Home.Path());
  }
  ~TTestHome() {
    if (OldHome) pstest::SetEnvironment(pstest::HomeFolderVariable(), *OldHome);
    else pstest::UnsetEnvironment(pstest::HomeFolderVariable());
  }
  std::string Staging() const { return Home / "dokumler"; }
  // Joined as bytes: a code page 1254 name must not pass through a path conversion.
  std::string Staged(const std::string& name) const { return Staging() + DefaultPlatformFiles().PathSeparator() + name; }

  pstest::TTempFolder Home;
  pstest::TTempFolder Work;  // where the source files lie

private:
  std::optional<std::string> OldHome;
};
