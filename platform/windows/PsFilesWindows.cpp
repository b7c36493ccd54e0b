// Files on Windows: the file stream over file handles, and the backend of the platform file
// interface. The logic's paths are code page 1254; they become UTF-16 here, at the
// boundary, so that every name the code page can hold reaches the file system unchanged.
#include "PsPlatformFiles.h"
#include "PsStreams.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "PsCodePage.h"
#include "PsWideText.h"
#include "PsWinHandle.h"

namespace {

// The system's text for a failure code, in code page 1254 without its line end.
std::string SystemErrorText(DWORD code) { return WideToAnsi(SystemErrorWide(code)); }

std::string OpenFailureText(const char* what, const std::string& path, DWORD code) {
  return std::string(what) + " \"" + path + "\". " + SystemErrorText(code);
}

// Reading shares everything, as a file opened to be read denies nothing to others; a file
// being created is the writer's alone until it is closed.
HANDLE OpenForReading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateForWriting(const std::wstring& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file for the staged copy: written and then read back by this process alone;
// others may read it, and it may be renamed while it is open.
HANDLE CreateStagedCopy(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moves at most one block (ReadFile and WriteFile take 32-bit counts).
DWORD BlockOf(int64_t count) { return static_cast<DWORD>(count > (1 << 30) ? (1 << 30) : count); }

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file, data, BlockOf(static_cast<int64_t>(size)), &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

TPsFileStream::TPsFileStream(const std::string& path, TPsFileMode mode) : Path(path) {
  const std::wstring native = AnsiToWide(path);
  const bool reading = mode == TPsFileMode::OpenRead;
  const HANDLE file = reading ? OpenForReading(native) : CreateForWriting(native, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    throw EFOpenError(OpenFailureText(reading ? "Cannot open file" : "Cannot create file", path, ::GetLastError()));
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
    throw EReadError("Stream read error: " + Path + ": " + SystemErrorText(::GetLastError()));
  }
  return read;
}

int64_t TPsFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DWORD written = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(Handle), buffer, BlockOf(count), &written, nullptr)) {
    throw EWriteError("Stream write error: " + Path + ": " + SystemErrorText(::GetLastError()));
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

namespace {

// Gives claim(path) fresh temporary names in target's folder until it succeeds or fails for
// another reason than a name already taken; the name it took is left in tempPath. The name
// is short ("~ps<process>-<n>.tmp"), so that it fits wherever the target's name fits.
template <typename Claim>
bool ClaimTemporaryName(const std::wstring& target, std::wstring& tempPath, Claim claim) {
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    tempPath = folder + L"~ps" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount() + attempt) + L".tmp";
    if (claim(tempPath)) return true;
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// A new temporary file in target's folder, made by create(path); its name is returned in
// tempPath.
template <typename Create>
HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& tempPath, Create create) {
  HANDLE file = INVALID_HANDLE_VALUE;
  ClaimTemporaryName(target, tempPath, [&](const std::wstring& path) {
    file = create(path);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& tempPath) {
  return CreateTemporaryBeside(target, tempPath, [](const std::wstring& path) { return CreateForWriting(path, CREATE_NEW); });
}

// Moves every byte from in (at its position) to out.
bool CopyContent(HANDLE in, HANDLE out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer.data(), n)) return false;
  }
}

// Moves the file from over the file to. Windows replaces no file that another handle holds
// open, even one that shares its deletion (the staged copy a send is still reading). Such a
// file is moved aside under a temporary name and deleted there: its reader keeps its bytes,
// and the name goes when the last handle closes, as a file renamed over elsewhere. The name
// to is missing between the two moves.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
  std::wstring aside;
  const auto moveAside = [&](const std::wstring& path) { return ::MoveFileExW(to.c_str(), path.c_str(), 0) != FALSE; };
  if (!ClaimTemporaryName(to, aside, moveAside)) return false;
  if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
    const DWORD failure = ::GetLastError();
    ::MoveFileExW(aside.c_str(), to.c_str(), 0);
    ::SetLastError(failure);
    return false;
  }
  ::DeleteFileW(aside.c_str());
  return true;
}

bool Rewind(HANDLE file) { return ::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != FALSE; }

enum class TDurability { Flushed, Cached };

// Writes through produce(handle) into a temporary file beside target, then moves it over
// target. Flushed: the content reaches the disk before the move, and the move is written
// through, so that a crash leaves the old or the new file. On any failure the temporary
// file is removed and GetLastError tells why.
template <typename Producer>
bool ReplaceThroughTemporary(const std::wstring& target, TDurability durability, Producer produce) {
  const bool flushed = durability == TDurability::Flushed;
  std::wstring tempPath;
  THandle temp(CreateTemporaryBeside(target, tempPath));
  if (!temp.Valid()) return false;
  bool ok = produce(temp.Get()) && (!flushed || ::FlushFileBuffers(temp.Get()));
  DWORD failure = ::GetLastError();
  ok = temp.Close() && ok;
  const DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (flushed ? MOVEFILE_WRITE_THROUGH : 0);
  if (ok && ::MoveFileExW(tempPath.c_str(), target.c_str(), moveFlags)) return true;
  if (ok) failure = ::GetLastError();
  ::DeleteFileW(tempPath.c_str());
  ::SetLastError(failure);
  return false;
}

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(AnsiToWide(path).c_str()); }

class TWindowsFiles final : public TPlatformFiles {
public:
  std::string ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return {};
      if (n < buffer.size()) return WideToAnsi(std::wstring(buffer.data(), n));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string HomeFolder() override {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? WideToAnsi(std::wstring(buffer, n)) : "C:\\";
  }

  // %APPDATA%\Postaci: the user's roaming application data, where an installed program keeps
  // its settings.
  std::string UserSettingsFolder() override {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    const std::string appData =
        n > 0 && n < MAX_PATH ? WideToAnsi(std::wstring(buffer, n)) : HomeFolder() + "\\AppData\\Roaming";
    return appData + "\\Postaci";
  }

  // The folder the program has always staged its copies in.
  std::string StagingFolder() override { return "C:\\dokumler"; }

  char PathSeparator() override { return '\\'; }

  bool FileExists(const std::string& path) override {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool DirectoryExists(const std::string& path) override {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool CreateFolder(const std::string& path) override { return ::CreateDirectoryW(AnsiToWide(path).c_str(), nullptr) != FALSE; }

  // The copy is written through a handle that stays open, moved over the target, and read
  // back for the send through that same handle. A staged copy is made again by the next
  // send, so it need not wait for the disk.
  std::unique_ptr<TPsStream> StageCopy(const std::string& source, const std::string& target) override {
    THandle in(OpenForReading(AnsiToWide(source)));
    if (!in.Valid()) return nullptr;
    const std::wstring wideTarget = AnsiToWide(target);
    std::wstring tempPath;
    THandle copy(CreateTemporaryBeside(wideTarget, tempPath, CreateStagedCopy));
    if (!copy.Valid()) return nullptr;
    // The source is closed before the move: Windows moves no file that is open without
    // sharing its deletion, and the source may be the target itself.
    const bool ok = CopyContent(in.Get(), copy.Get()) && in.Close() && Rewind(copy.Get()) && MoveOver(tempPath, wideTarget);
    if (!ok) {
      const DWORD failure = ::GetLastError();
      copy.Close();
      ::DeleteFileW(tempPath.c_str());
      ::SetLastError(failure);
      return nullptr;
    }
    return std::make_unique<TPsFileStream>(target, reinterpret_cast<intptr_t>(copy.Release()));
  }

  bool ReadSmallFile(const std::string& path, std::string& content) override {
    THandle in(OpenForReading(AnsiToWide(path)));
    if (!in.Valid()) return false;
    content.clear();
    char buffer[4096];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(in.Get(), buffer, sizeof buffer, &n, nullptr)) return false;
      if (n == 0) return true;
      content.append(buffer, n);
    }
  }

  void WriteFileAtomically(const std::string& path, const std::string& content) override {
    const bool ok = ReplaceThroughTemporary(AnsiToWide(path), TDurability::Flushed,
                                            [&](HANDLE out) { return WriteAll(out, content.data(), content.size()); });
    if (!ok) throw EPlatformFileError("Cannot write file \"" + path + "\". " + SystemErrorText(::GetLastError()));
  }

  // The file system takes the code page's bytes as they are through the ANSI functions.
  std::string NativePath(const std::string& path) override { return path; }
};

}  // namespace

TPlatformFiles& DefaultPlatformFiles() {
  static TWindowsFiles files;
  return files;
}
