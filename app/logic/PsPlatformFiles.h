// The file and process facilities the window's logic uses, behind one small interface so
// that another platform's backend can sit beside the POSIX one. Paths are UTF-8, like
// every text of the logic; the backend converts them to the file system's own encoding
// (UTF-16 for the wide functions on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class TPsStream;

// A file could not be read or written; the message names the file and the reason.
class EPlatformFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// How a bounded read of a whole file went.
enum class TBoundedRead {
  Read,        // the whole file is in content
  Unreadable,  // missing, or the system refused the open or a read (errno / last error)
  NotRegular,  // a FIFO, a device, a folder: not read at all
  TooLarge     // more than the bound: only the bound's bytes were read
};

// Asked between the blocks of a long file operation, on the thread doing it: true stops the
// operation (a cancelled send). An empty one never stops it.
using TStopAsked = std::function<bool()>;

inline bool StopAsked(const TStopAsked& stopAsked) { return stopAsked && stopAsked(); }

class TPlatformFiles {
public:
  virtual ~TPlatformFiles() = default;

  // Full path of the running executable.
  virtual std::string ExecutablePath() = 0;
  // The user's home folder.
  virtual std::string HomeFolder() = 0;
  // The folder of this program's settings in the user's own files, which need not exist
  // yet: $XDG_CONFIG_HOME/postaci on POSIX (~/.config/postaci when XDG_CONFIG_HOME is
  // unset, empty or not absolute), %APPDATA%\Postaci on Windows.
  virtual std::string UserSettingsFolder() = 0;
  // The folder the attachment's copies are made in: "dokumler" in the user's home folder,
  // unless the platform has a fixed one.
  virtual std::string StagingFolder() { return HomeFolder() + PathSeparator() + "dokumler"; }
  // The separator of the parts of a path.
  virtual char PathSeparator() = 0;

  // A regular file (or a link to one) exists at path; a folder does not count.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates one folder; false when it could not be created.
  virtual bool CreateFolder(const std::string& path) = 0;
  // Copies source to target through a temporary file in the target's folder (under a name
  // that fits the file-name limit whenever the target's does), renamed over an existing
  // target, and returns the copy still open: it reads the bytes that were staged, whatever
  // later happens under the target's name (another copy renamed over it). Empty when the
  // copy could not be made or stopAsked stopped it between two blocks (the temporary file is
  // then removed and the target is as before). The file is streamed, never held in memory
  // whole.
  virtual std::unique_ptr<TPsStream> StageCopy(const std::string& source, const std::string& target,
                                               const TStopAsked& stopAsked) = 0;

  // Reads at most maxBytes of a regular file into content. A FIFO, a device or a folder
  // is refused at once (NotRegular), never waited on; a file holding more than maxBytes
  // gives TooLarge with its first maxBytes in content.
  virtual TBoundedRead ReadBoundedFile(const std::string& path, std::string& content, int64_t maxBytes) = 0;
  // The whole content of a small regular file (at most 1 MiB); false when it cannot be read.
  bool ReadSmallFile(const std::string& path, std::string& content) {
    return ReadBoundedFile(path, content, int64_t{1} << 20) == TBoundedRead::Read;
  }
  // Replaces the file's content through a temporary file in the same folder renamed over
  // it, so that a crash leaves either the old or the new content. A symbolic link is
  // followed: its final target is replaced, beside itself, and the link stays. A file that
  // is not writable is not replaced. Throws EPlatformFileError when the file cannot be
  // written.
  virtual void WriteFileAtomically(const std::string& path, const std::string& content) = 0;
  // Writes a new file in place of path through write(stream): into a temporary file beside
  // it that replaces path, as WriteFileAtomically does, only once write has returned. When
  // write throws or a write, flush or rename fails, the temporary file is removed and path
  // is left as it was; write's exception is passed on, a file failure is EPlatformFileError.
  // An existing path that is not a regular file, or not writable, is refused untouched.
  virtual void ReplaceFileThrough(const std::string& path, const std::function<void(TPsStream&)>& write) = 0;

  // The path in the file system's own encoding, for libraries that open files by path.
  virtual std::string NativePath(const std::string& path) = 0;
};

// The backend of this platform (process-wide, stateless).
TPlatformFiles& DefaultPlatformFiles();
