// The file stream on Windows, over file handles. The path is code page 1254; it becomes
// UTF-16 here, so that every name the code page can hold reaches the file system unchanged.
#include "PsStreams.h"

#include <windows.h>

#include "PsBaseTexts.h"
#include "PsFileHandlesWindows.h"
#include "PsWideText.h"

namespace {

std::string OpenFailureText(TPsBaseText what, const std::string& path, DWORD code) {
  return std::string(BaseText(what)) + " \"" + path + "\". " + SystemErrorText(code);
}

// The stream's failure text: what went wrong, the file and the system's reason.
std::string StreamFailureText(TPsBaseText what, const std::string& path, DWORD code) {
  return std::string(BaseText(what)) + ": " + path + ": " + SystemErrorText(code);
}

}  // namespace

TPsFileStream::TPsFileStream(const std::string& path, TPsFileMode mode) : Path(path) {
  const std::wstring native = AnsiToWide(path);
  const bool reading = mode == TPsFileMode::OpenRead;
  const HANDLE file = reading ? OpenForReading(native) : CreateForWriting(native, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    throw EFOpenError(OpenFailureText(reading ? TPsBaseText::FileOpenFailed : TPsBaseText::FileCreateFailed, path, ::GetLastError()));
  }
  Handle = reinterpret_cast<intptr_t>(file);
}

TPsFileStream::~TPsFileStream() {
  if (Handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

int64_t TPsFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(Handle), buffer, BlockOf(count), &read, nullptr)) {
    throw EReadError(StreamFailureText(TPsBaseText::StreamReadError, Path, ::GetLastError()));
  }
  return read;
}

int64_t TPsFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DWORD written = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(Handle), buffer, BlockOf(count), &written, nullptr)) {
    throw EWriteError(StreamFailureText(TPsBaseText::StreamWriteError, Path, ::GetLastError()));
  }
  return written;
}

int64_t TPsFileStream::Seek(int64_t offset, TPsSeekOrigin origin) {
  const DWORD method = origin == TPsSeekOrigin::Begin ? FILE_BEGIN : origin == TPsSeekOrigin::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(Handle), distance, &position, method)) return -1;
  return position.QuadPart;
}
