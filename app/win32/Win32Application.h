// The Win32 application shell: a base for the program's windows that hands each message to
// the object, the platform's error report for a failure no handler catches, and the event
// loop with its modal form.
//
// No exception may unwind through the system's frames between a window procedure and the
// loop that dispatched to it, so every handler runs through RunReporting at its edge.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "UnhandledFailure.h"
#include "WindowDefinition.h"

// Shows the report: an error box with the failure's text (code page 1254 bytes), after
// which the program goes on; ReportUnhandledFailure calls it. Tests replace it to see reports.
extern std::function<void(const std::string& message)> ShowErrorReport;

// A top-level window owned by an object; the object outlives its window.
class TWin32Window {
public:
  virtual ~TWin32Window();
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  HWND Handle() const { return Window; }

protected:
  TWin32Window() = default;
  // Registers the window's class ("T" and the window's name, once) and creates it hidden,
  // centred on the desktop, with the caption, frame and client size of its definition.
  void CreateFromDefinition(const TWindowDefinition& definition, HBRUSH background);
  // The object's message handler; DefaultHandling passes a message on.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(Window, message, wParam, lParam);
  }

  // Shows the window modally over its owner and returns when EndModal is called: keys go
  // through the dialog manager (Tab order; Enter presses the focused button, else the
  // default button; Escape the cancel button, or nothing without one). An open drop-down
  // list keeps Enter and Escape for itself.
  void RunModal(HWND owner, HWND firstFocus);
  void EndModal() { ModalDone = true; }
  // The control that Enter presses while this window is modal.
  virtual HWND DefaultButton() { return nullptr; }
  // The control that Escape presses while this window is modal.
  virtual HWND CancelButton() { return nullptr; }

  HWND Window = nullptr;

private:
  void PressButton(HWND button);
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool ModalDone = false;
};

// Runs the event loop until the main window ends it (PostQuitMessage); returns its code.
int RunEventLoop(HWND mainWindow);

// Gives the dialog manager a key message meant for a window of the loop's; true when it took it.
bool DispatchDialogKey(HWND window, MSG& message);
