// Staging of the attachment: the file named in the attachment field is copied into the
// staging folder under the new name (or its own name), and the send attaches that copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PsPlatformFiles.h"

class TPsStream;

enum class TStagingResult {
  srNotRun,          // no staging has run in this send
  srNothingNamed,    // the attachment field is empty: send without attachment
  srCopyPending,     // checked: the copy is still to be made (the send's first step, on its worker)
  srStaged,          // the named file was copied to the staged path
  srSourceMissing,   // no file exists at the named path
  srNewNameInvalid,  // the new name holds a path separator or a control character, or is "." or ".."
  srCopyFailed       // the copy into the staging folder failed or was stopped
};

// The folder the copies are made in: "C:\dokumler" on Windows, "dokumler" in the home
// folder elsewhere (the platform's files decide).
std::string StagingFolder(TPlatformFiles& files);

// The copy one send staged, held open from the copy to the end of the message: the send
// reads these very bytes, whatever later happens under the staged name.
struct TStagedFile {
  std::shared_ptr<TPsStream> File;  // empty when nothing was staged
  int64_t Size = 0;                 // the bytes copied
};

// The checks of a staging, quick and without a copy: the file named by attachmentText
// (trimmed) must exist, and newNameText (trimmed; empty for the file's own name) must be a
// name inside the staging folder. sourceFilePath is rebuilt every time; stagedFilePath
// changes only when the source exists and the new name is valid (srCopyPending).
TStagingResult CheckAttachment(TPlatformFiles& files, const std::string& attachmentText, const std::string& newNameText,
                               std::string& sourceFilePath, std::string& stagedFilePath);

// The copy of a checked attachment (srCopyPending) from sourceFilePath to stagedFilePath:
// srStaged with the open copy in staged, or srCopyFailed with staged empty and the staged
// path as before (also when stopAsked stopped the copy between two blocks).
TStagingResult StageAttachment(TPlatformFiles& files, const std::string& sourceFilePath,
                               const std::string& stagedFilePath, TStagedFile& staged, const TStopAsked& stopAsked);
