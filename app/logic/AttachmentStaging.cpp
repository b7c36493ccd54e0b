#include "AttachmentStaging.h"

#include "MailerText.h"
#include "PsStreams.h"

#include <algorithm>

namespace {

// The part of the path after its last separator, trimmed; a bare file name is its own name.
std::string FileNameOf(const std::string& path, char separator) {
  const size_t last = path.rfind(separator);
  return TrimText(last == std::string::npos ? path : path.substr(last + 1));
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A name the copy can carry inside the staging folder. Both slashes and the colon are
// refused on every platform: Windows takes either slash as a separator (and the colon for a
// drive or a stream), and the attachment's announced name is cut at all three; a control
// character (a line break above all) has no place in a file name or in the part's headers.
bool ValidNewName(const std::string& name, char separator) {
  return name != "." && name != ".." && name.find(separator) == std::string::npos &&
         name.find_first_of("/\\:") == std::string::npos && std::none_of(name.begin(), name.end(), IsControl);
}

}  // namespace

std::string StagingFolder(TPlatformFiles& files) {
  return files.StagingFolder();
}

TStagingResult CheckAttachment(TPlatformFiles& files, const std::string& attachmentText, const std::string& newNameText,
                               std::string& sourceFilePath, std::string& stagedFilePath) {
  sourceFilePath = TrimText(attachmentText);
  if (sourceFilePath.empty()) return TStagingResult::srNothingNamed;
  if (!files.FileExists(sourceFilePath)) return TStagingResult::srSourceMissing;

  const char separator = files.PathSeparator();
  const std::string newName = TrimText(newNameText);
  if (!newName.empty() && !ValidNewName(newName, separator)) return TStagingResult::srNewNameInvalid;
  const std::string stagedName = newName.empty() ? FileNameOf(sourceFilePath, separator) : newName;

  stagedFilePath = StagingFolder(files) + separator + stagedName;
  return TStagingResult::srCopyPending;
}

TStagingResult StageAttachment(TPlatformFiles& files, const std::string& sourceFilePath,
                               const std::string& stagedFilePath, TStagedFile& staged, const TStopAsked& stopAsked) {
  staged = TStagedFile{};
  std::shared_ptr<TPsStream> copy = files.StageCopy(sourceFilePath, stagedFilePath, stopAsked);
  if (!copy) return TStagingResult::srCopyFailed;
  const int64_t size = copy->Size();
  if (size < 0) return TStagingResult::srCopyFailed;
  staged.File = std::move(copy);
  staged.Size = size;
  return TStagingResult::srStaged;
}
