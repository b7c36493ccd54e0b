// The password command on Windows: cmd /d /s /c from the system folder, in a job object
// (so that the bound ends cmd and what it started), its output through an anonymous pipe.
#include "PasswordCommand.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "PsWideText.h"
#include "PsWinHandle.h"

namespace {

using TClock = std::chrono::steady_clock;

DWORD MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

[[noreturn]] void ThrowStart(const char* what) {
  throw ECommandStartError(std::string(what) + ": " + WideToUtf8(SystemErrorWide(::GetLastError())));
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
// deadline; false when the deadline came first. An anonymous pipe cannot be waited on,
// so it is looked into every few milliseconds.
bool ReadFirstLine(HANDLE pipe, size_t limit, TClock::time_point deadline, TCommandRun& run) {
  char chunk[512];
  while (run.Output.size() < limit) {
    DWORD available = 0;
    if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == FALSE) return true;  // ended
    if (available == 0) {
      if (MillisecondsLeft(deadline) == 0) return false;
      ::Sleep(5);
      continue;
    }
    const DWORD room = static_cast<DWORD>(std::min({sizeof chunk, limit - run.Output.size(), size_t{available}}));
    DWORD got = 0;
    if (::ReadFile(pipe, chunk, room, &got, nullptr) == FALSE || got == 0) return true;
    const char* end = static_cast<const char*>(std::memchr(chunk, '\n', got));
    run.Output.append(chunk, end != nullptr ? static_cast<size_t>(end - chunk + 1) : got);
    if (end != nullptr) return true;
  }
  run.LimitReached = true;
  return true;
}

}  // namespace

TCommandRun RunPasswordCommand(const std::string& command, int timeoutMs, size_t limit) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  const THandle job(JobThatEndsItsProcesses());
  HANDLE readRaw = nullptr;
  HANDLE writeRaw = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (::CreatePipe(&readRaw, &writeRaw, &inherit, 0) == FALSE) ThrowStart("no pipe");
  THandle readEnd(readRaw);
  THandle writeEnd(writeRaw);
  ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  const THandle process(StartShell(command, writeEnd.Get(), job.Get()));
  writeEnd.Close();

  TCommandRun run;
  const bool inTime = ReadFirstLine(readEnd.Get(), limit, deadline, run);
  readEnd.Close();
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
