/*
 * Runs a connect on a worker thread and passes its outcome on under Lock. Execute stores Failure
 * before it sets Finished, so whoever sees Finished also sees the final text.
 */
#include "PsConnectThread.h"

#include "PsComponent.h"
#include "PsConnectionTexts.h"
#include "PsSocketHandle.h"

#include <chrono>
#include <exception>

TPsConnectThread::TPsConnectThread(TPsSocketHandle& binding)
    : SocketBinding(binding), Cancel(TPsComponent::Stack().CreateWakeup()) {}

// Destroying a std::thread that is still joinable would end the program.
TPsConnectThread::~TPsConnectThread() { StopAndWait(); }

void TPsConnectThread::Start() { Worker = std::thread([this] { Execute(); }); }

bool TPsConnectThread::WaitFinished(int32_t ms) {
  std::unique_lock<std::mutex> guard(Lock);
  // The predicate covers a connect that finished before the wait; a timeout returns false.
  return FinishedSignal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return Finished; });
}

void TPsConnectThread::StopAndWait() {
  if (!Worker.joinable()) return;
  // Signalled before the join, which would otherwise last as long as the connect.
  Cancel->Signal();
  Worker.join();
}

void TPsConnectThread::Execute() {
  std::string failure;
  try {
    // A connect ended because its socket was closed under it counts as no failure.
    TPsComponent::Stack().CheckSocketResult(SocketBinding.ConnectToPeer(Cancel.get()), {10009, 10038});
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = ConnectionText(TPsConnectionText::UnknownConnectFailure);
  }
  std::lock_guard<std::mutex> guard(Lock);
  Failure = std::move(failure);
  Finished = true;
  FinishedSignal.notify_all();
}
