/*
 * Opens a client connection: it finds or creates the I/O handler, connects through it and drops
 * the socket when a step fails.
 */
#include "PsTCPClient.h"

#include "PsConnectionTexts.h"
#include "PsException.h"
#include "PsIOHandler.h"

#include <memory>

void TPsTCPClient::DoOnConnected() {
  if (OnConnected) OnConnected(this);
}

void TPsTCPClient::OpenConnection(int32_t timeout) {
  if (IOHandler() == nullptr) {
    auto handler = std::make_unique<TPsIOHandlerSocket>();
    handler->OnStatus = OnStatus;
    SetIOHandler(std::move(handler));
  } else if (IOHandler()->HasSocket()) {
    throw EPsAlreadyConnected(ConnectionText(TPsConnectionText::AlreadyConnected));
  }
  try {
    IOHandler()->PrepareSocket();
    // Unread bytes and the closed mark of an earlier connection must not carry over.
    ResetReadState();
    IOHandler()->ConnectTo(Host(), Port(), BoundIP, BoundPort, timeout);
    ReportStatus(hsConnected, {Host()});
    // Still inside the try: an exception from OnConnected also drops the new connection.
    DoOnConnected();
  } catch (...) {
    DropSocket();
    throw;
  }
}
