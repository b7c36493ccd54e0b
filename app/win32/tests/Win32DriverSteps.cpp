/*
 * Carries steps from a driver's thread to the window's thread by passing pointers to them in
 * messages to a hidden window, whose procedure runs them. StartDriverSteps has to come first, on
 * the thread that will run the event loop, since a window's messages are handled on the thread
 * that created it. RunDriverSteps then starts the steps beside that loop and turns the loop's code
 * and any error report into the exit code.
 */
#include "Win32DriverSteps.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Win32Application.h"

namespace {

HWND Runner = nullptr;
bool Reported = false;

constexpr UINT kRun = WM_APP + 1;
constexpr UINT kSettled = WM_APP + 2;

LRESULT CALLBACK RunnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSettled) reinterpret_cast<std::atomic<bool>*>(wParam)->store(true);
  if (message != kRun) return ::DefWindowProcW(window, message, wParam, lParam);
  (*reinterpret_cast<const std::function<void()>*>(wParam))();
  return 0;
}

}  // namespace

void StartDriverSteps() {
  ShowErrorReport = [](const std::string& text) {
    std::fprintf(stderr, "error report: %s\n", text.c_str());
    Reported = true;
  };
  WNDCLASSW runnerClass{};
  runnerClass.lpfnWndProc = RunnerProcedure;
  runnerClass.hInstance = ::GetModuleHandleW(nullptr);
  runnerClass.lpszClassName = L"PostaciDriverRunner";
  ::RegisterClassW(&runnerClass);
  Runner = ::CreateWindowExW(0, runnerClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             runnerClass.hInstance, nullptr);
}

int RunDriverSteps(HWND mainWindow, const std::function<void()>& steps) {
  std::thread stepping(steps);
  const UINT_PTR limit = ::SetTimer(nullptr, 0, 120000, [](HWND, UINT, UINT_PTR, DWORD) { ::ExitProcess(4); });
  const int code = RunEventLoop(mainWindow);
  ::KillTimer(nullptr, limit);
  stepping.detach();  // its last step ended the loop; a failed run must not wait for it
  // A report made while the loop still ended with 0 gives 1, and so does any other loop code.
  return code == 0 && !Reported ? 0 : 1;
}

// SendMessage returns only after the procedure has run the step, so a pointer to the caller's
// temporary is enough.
void OnWindowThread(const std::function<void()>& step) {
  ::SendMessageW(Runner, kRun, reinterpret_cast<WPARAM>(&step), 0);
}

void LaterOnWindowThread(const std::function<void()>& step) {
  ::PostMessageW(Runner, kRun, reinterpret_cast<WPARAM>(&step), 0);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "driver: %s\n", what.c_str());
  ::ExitProcess(3);
}

void WaitFor(const char* what, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Read(condition)) {
    if (std::chrono::steady_clock::now() > deadline) Fail(std::string("timed out waiting for ") + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The mark is posted, not sent, so it queues behind the messages posted earlier. Its address stays
// valid: this returns only once the flag is set, and a timeout ends the process.
void Settle() {
  std::atomic<bool> settled = false;
  ::PostMessageW(Runner, kSettled, reinterpret_cast<WPARAM>(&settled), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!settled) {
    if (std::chrono::steady_clock::now() > deadline) Fail("timed out waiting for the window's thread");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
