// The steps of a driver that runs on a thread of its own beside the window's: each one
// reaches the window's thread through a message-only window of that thread, so it sees the
// window between two of its messages, also while a dialog's own loop runs. Every wait is
// bounded; a step that times out ends the driver with exit code 3.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Creates the message-only window and has the error report print instead of showing a
// box; called on the window's thread before the window is made.
void StartDriverSteps();

// Runs the event loop of mainWindow while steps run on a thread of their own, for 120 s at
// most (then exit code 4). 0 when the loop ended well and nothing was reported.
int RunDriverSteps(HWND mainWindow, const std::function<void()>& steps);

// Runs step on the window's thread and returns when it has run.
void OnWindowThread(const std::function<void()>& step);

// Has step run on the window's thread from its loop, without waiting: for a step that
// stays, such as a modal dialog. step must live until it has run.
void LaterOnWindowThread(const std::function<void()>& step);

template <typename T>
T Read(const std::function<T()>& probe) {
  T value{};
  OnWindowThread([&] { value = probe(); });
  return value;
}

// Prints what failed and ends the driver.
[[noreturn]] void Fail(const std::string& what);

// Waits (at most 20 s) until the window's thread sees the condition.
void WaitFor(const char* what, const std::function<bool()>& condition);

// Waits until the window's thread has handled the messages posted to it so far (sent
// messages overtake posted ones).
void Settle();
