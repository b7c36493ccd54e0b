// The platform seam of the tests' own process calls: environment variables, fresh
// temporary folders and the count of the process's open handles. Each platform implements
// it in platform/<name>/testsupport/.
#pragma once

#include <optional>
#include <string>

namespace pstest {

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
// The variable that names the user's home folder.
const char* HomeFolderVariable();
// The system's text for a file that does not exist, as the file layer reports it.
std::string MissingFileText();

// A new empty folder in the system's temporary folder, its name starting with prefix.
// Throws std::runtime_error when none can be made.
std::string MakeTemporaryFolder(const std::string& prefix);

// The open descriptors of this process, to check that nothing leaks; nothing where the
// platform cannot count them reliably (under Wine the runtime's own threads open and close
// handles meanwhile).
std::optional<int> OpenHandleCount();

// Whether a file name may hold a line break (not on Windows).
bool FileNamesMayHoldLineBreaks();

}  // namespace pstest
