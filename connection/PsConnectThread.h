// The worker that performs one connect while the calling thread waits in steps.
#pragma once

#include "PsStack.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TPsSocketHandle;

class TPsConnectThread {
public:
  // Created suspended; the socket handle must outlive the thread object.
  explicit TPsConnectThread(TPsSocketHandle& binding);
  // Asks a running worker to stop and waits for it to end.
  ~TPsConnectThread();
  TPsConnectThread(const TPsConnectThread&) = delete;
  TPsConnectThread& operator=(const TPsConnectThread&) = delete;

  void Start();
  // Waits up to ms for the worker to finish; true once it has.
  bool WaitFinished(int32_t ms);
  // Ends the worker's connect at once (it fails as cancelled) and waits for the thread.
  void StopAndWait();
  // Empty unless the connect failed; read only after the worker has finished.
  const std::string& FailureText() const { return Failure; }

private:
  void Execute();

  TPsSocketHandle& SocketBinding;
  std::unique_ptr<TPsWakeup> Cancel;
  std::string Failure;
  std::mutex Lock;
  std::condition_variable FinishedSignal;
  bool Finished = false;
  std::thread Worker;
};
