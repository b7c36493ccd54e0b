// The backend of the program's files on Windows: its places, the staged copy and the
// settings file replaced whole. The logic's paths are UTF-8; they become UTF-16 here,
// at the boundary, so that every name the file system holds is reached through the wide
// functions.
#include "PsPlatformFiles.h"
#include "PsStreams.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "PsBaseTexts.h"
#include "PsCodePage.h"
#include "PsFileHandlesWindows.h"
#include "PsWideText.h"

namespace {

std::string WriteFailureText(const std::string& path, DWORD error) {
  return std::string(BaseText(TPsBaseText::FileWriteFailed)) + " \"" + path + "\". " + SystemErrorText(error);
}

// A new file for the staged copy: written and then read back by this process alone;
// others may read it, and it may be renamed while it is open.
HANDLE CreateStagedCopy(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(file, data, BlockOf(static_cast<int64_t>(size)), &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}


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

// Moves every byte from in (at its position) to out; stopAsked is asked before every block,
// and a stop fails with ERROR_CANCELLED.
bool CopyContent(HANDLE in, HANDLE out, const TStopAsked& stopAsked) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    if (StopAsked(stopAsked)) {
      ::SetLastError(ERROR_CANCELLED);
      return false;
    }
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

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Utf8ToWide(path).c_str()); }

class TWindowsFiles final : public TPlatformFiles {
public:
  std::string ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return {};
      if (n < buffer.size()) return WideToUtf8(std::wstring(buffer.data(), n));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string HomeFolder() override {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? WideToUtf8(std::wstring(buffer, n)) : "C:\\";
  }

  // %APPDATA%\Postaci: the user's roaming application data, where an installed program keeps
  // its settings.
  std::string UserSettingsFolder() override {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH);
    const std::string appData =
        n > 0 && n < MAX_PATH ? WideToUtf8(std::wstring(buffer, n)) : HomeFolder() + "\\AppData\\Roaming";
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

  bool CreateFolder(const std::string& path) override { return ::CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) != FALSE; }

  // The copy is written through a handle that stays open, moved over the target, and read
  // back for the send through that same handle. A staged copy is made again by the next
  // send, so it need not wait for the disk.
  std::unique_ptr<TPsStream> StageCopy(const std::string& source, const std::string& target,
                                       const TStopAsked& stopAsked) override {
    THandle in(OpenForReading(Utf8ToWide(source)));
    if (!in.Valid()) return nullptr;
    const std::wstring wideTarget = Utf8ToWide(target);
    std::wstring tempPath;
    THandle copy(CreateTemporaryBeside(wideTarget, tempPath, CreateStagedCopy));
    if (!copy.Valid()) return nullptr;
    // The source is closed before the move: Windows moves no file that is open without
    // sharing its deletion, and the source may be the target itself.
    const bool ok = CopyContent(in.Get(), copy.Get(), stopAsked) && in.Close() && Rewind(copy.Get()) &&
                    MoveOver(tempPath, wideTarget);
    if (!ok) {
      const DWORD failure = ::GetLastError();
      copy.Close();
      ::DeleteFileW(tempPath.c_str());
      ::SetLastError(failure);
      return nullptr;
    }
    return std::make_unique<TPsFileStream>(target, reinterpret_cast<intptr_t>(copy.Release()));
  }

  TBoundedRead ReadBoundedFile(const std::string& path, std::string& content, int64_t maxBytes) override {
    content.clear();
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
      return TBoundedRead::NotRegular;
    THandle in(OpenForReading(Utf8ToWide(path)));
    if (!in.Valid()) return TBoundedRead::Unreadable;
    // A console, a pipe or a device: reading could wait for ever or never end.
    if (::GetFileType(in.Get()) != FILE_TYPE_DISK) return TBoundedRead::NotRegular;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const int64_t room = maxBytes - static_cast<int64_t>(content.size()) + 1;
      DWORD n = 0;
      if (!::ReadFile(in.Get(), buffer.data(), BlockOf(std::min<int64_t>(room, static_cast<int64_t>(buffer.size()))), &n,
                      nullptr))
        return TBoundedRead::Unreadable;
      if (n == 0) return TBoundedRead::Read;
      content.append(buffer.data(), n);
      if (static_cast<int64_t>(content.size()) > maxBytes) {
        content.resize(static_cast<size_t>(maxBytes));
        return TBoundedRead::TooLarge;
      }
    }
  }

  void WriteFileAtomically(const std::string& path, const std::string& content) override {
    ReplaceFileThrough(path, [&](TPsStream& out) { out.WriteBuffer(content.data(), static_cast<int64_t>(content.size())); });
  }

  void ReplaceFileThrough(const std::string& path, const std::function<void(TPsStream&)>& write) override {
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) != 0)
      throw EPlatformFileError(WriteFailureText(path, ERROR_ACCESS_DENIED));
    std::exception_ptr failure;
    const auto produce = [&](HANDLE out) {
      HANDLE own = INVALID_HANDLE_VALUE;
      if (!::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
      try {
        TPsFileStream stream(path, reinterpret_cast<intptr_t>(own));
        write(stream);
        return true;
      } catch (...) {
        failure = std::current_exception();
        return false;
      }
    };
    const bool ok = ReplaceThroughTemporary(Utf8ToWide(path), TDurability::Flushed, produce);
    if (failure) std::rethrow_exception(failure);
    if (!ok) throw EPlatformFileError(WriteFailureText(path, ::GetLastError()));
  }

  // The file stream and the TLS layer of this platform take UTF-8 paths and make
  // them UTF-16 themselves, so the path is handed on as it is.
  std::string NativePath(const std::string& path) override { return path; }
};

}  // namespace

TPlatformFiles& DefaultPlatformFiles() {
  static TWindowsFiles files;
  return files;
}
