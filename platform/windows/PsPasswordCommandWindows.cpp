// The password command on Windows: cmd /d /s /c from the system folder, in a job object
// (so that the bound ends cmd and what it started), its output through a pipe read with
// the time left.
#include "PasswordCommand.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "PsWideText.h"
#include "PsFileHandlesWindows.h"

namespace {

using TClock = std::chrono::steady_clock;

DWORD MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

[[noreturn]] void ThrowStart(const char* what) {
  throw ECommandStartError(std::string(what) + ": " + SystemErrorUtf8(::GetLastError()));
}

// An inheritable copy of one of this process's standard handles (none when it has none).
HANDLE InheritableCopy(DWORD which) {
  const HANDLE original = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (original == nullptr || original == INVALID_HANDLE_VALUE ||
      ::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == FALSE)
    return nullptr;
  return copy;
}

// A job whose processes end when the job's last handle closes.
HANDLE JobThatEndsItsProcesses() {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) ThrowStart("no job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Started suspended, put into the job, then let run: nothing it starts escapes the job.
THandle StartShell(const std::string& command, HANDLE output, HANDLE job) {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) ThrowStart("no system folder");
  const std::wstring shell = std::wstring(system, length) + L"\\cmd.exe";
  // /s: cmd drops exactly the outer quotes and runs the rest as written; /d: no AutoRun.
  std::wstring line = L"cmd.exe /d /s /c \"" + Utf8ToWide(command) + L"\"";
  const THandle input(InheritableCopy(STD_INPUT_HANDLE));
  const THandle error(InheritableCopy(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Valid() ? input.Get() : nullptr;
  startup.hStdOutput = output;
  startup.hStdError = error.Valid() ? error.Get() : nullptr;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                       &startup, &process) == FALSE)
    ThrowStart("cmd.exe could not be started");
  THandle thread(process.hThread);
  THandle started(process.hProcess);
  if (::AssignProcessToJobObject(job, started.Get()) == FALSE) {
    ::TerminateProcess(started.Get(), 1);
    ThrowStart("the command could not be put into its job");
  }
  ::ResumeThread(thread.Get());
  return THandle(started.Release());
}

// Reads into run.Output until a line end, the end of the output, the limit or the
// deadline; false when the deadline came first. The pipe is read overlapped, so each read
// waits at most the time left.
bool ReadFirstLine(HANDLE pipe, size_t limit, TClock::time_point deadline, TCommandRun& run) {
  const THandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.Valid()) return true;
  char chunk[512];
  while (run.Output.size() < limit) {
    OVERLAPPED pending{};
    pending.hEvent = event.Get();
    const DWORD room = static_cast<DWORD>(std::min(sizeof chunk, limit - run.Output.size()));
    DWORD got = 0;
    if (::ReadFile(pipe, chunk, room, &got, &pending) == FALSE) {
      if (::GetLastError() != ERROR_IO_PENDING) return true;  // the writer has closed: the end
      if (::WaitForSingleObject(event.Get(), MillisecondsLeft(deadline)) != WAIT_OBJECT_0) {
        ::CancelIo(pipe);
        ::GetOverlappedResult(pipe, &pending, &got, TRUE);
        return false;
      }
      if (::GetOverlappedResult(pipe, &pending, &got, FALSE) == FALSE) return true;
    }
    if (got == 0) return true;
    const char* end = static_cast<const char*>(std::memchr(chunk, '\n', got));
    run.Output.append(chunk, end != nullptr ? static_cast<size_t>(end - chunk + 1) : got);
    if (end != nullptr) return true;
  }
  run.LimitReached = true;
  return true;
}

// A pipe whose read end (this process's) is overlapped and whose write end the command
// inherits. An anonymous pipe cannot be read with a time limit, so it is a named one with
// a name of this process and moment.
void CreateOutputPipe(THandle& readEnd, THandle& writeEnd) {
  static LONG serial = 0;
  const std::wstring name = L"\\\\.\\pipe\\postaci-password-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::InterlockedIncrement(&serial));
  readEnd = THandle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
  if (!readEnd.Valid()) ThrowStart("no pipe");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  writeEnd = THandle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!writeEnd.Valid()) ThrowStart("no pipe");
}

}  // namespace

TCommandRun RunPasswordCommand(const std::string& command, int timeoutMs, size_t limit) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  const THandle job(JobThatEndsItsProcesses());
  THandle readEnd;
  THandle writeEnd;
  CreateOutputPipe(readEnd, writeEnd);
  const THandle process(StartShell(command, writeEnd.Get(), job.Get()));
  writeEnd.Close();

  TCommandRun run;
  const bool inTime = ReadFirstLine(readEnd.Get(), limit, deadline, run);
  readEnd.Close();
  // Output without a line end within the limit is refused: the command is not waited for.
  if (run.LimitReached) {
    ::TerminateJobObject(job.Get(), 1);
    ::WaitForSingleObject(process.Get(), 5000);
    run.End = "ended after " + std::to_string(limit) + " bytes";
    return run;
  }
  if (!inTime || ::WaitForSingleObject(process.Get(), MillisecondsLeft(deadline)) != WAIT_OBJECT_0) {
    ::TerminateJobObject(job.Get(), 1);
    ::WaitForSingleObject(process.Get(), 5000);
    run.TimedOut = true;
    run.End = "ended after " + std::to_string(timeoutMs / 1000) + " s";
    return run;
  }
  DWORD code = 1;
  ::GetExitCodeProcess(process.Get(), &code);
  run.End = "exit status " + std::to_string(code);
  run.Succeeded = code == 0;
  return run;
}
