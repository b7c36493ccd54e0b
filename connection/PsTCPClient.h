// The connecting client: host, port and local binding, OpenConnection with a time-out.
#pragma once

#include "PsTCPConnection.h"

#include <cstdint>
#include <string>

class TPsTCPClient : public TPsTCPConnection {
public:
  std::string BoundIP;    // local address; empty: any
  int32_t BoundPort = 0;  // local port; 0: any
  TPsNotifyEvent OnConnected;
  std::string Password;
  std::string Username;

  const std::string& Host() const { return HostName; }
  virtual void SetHost(const std::string& host) { HostName = host; }
  int32_t Port() const { return PortNumber; }
  virtual void SetPort(int32_t port) { PortNumber = port; }

  virtual void DoOnConnected();
  // Connects to Host:Port, reporting "Resolving hostname %s." (for a name), "Connecting
  // to %s." and "Connected.". timeout: ms, 0 or -1 for a plain blocking connect,
  // WaitForever for the worker without a limit. Creates and owns an I/O handler on first
  // use (a handler left from a failed connection is reused); throws EPsAlreadyConnected
  // "Already connected." while connected. On failure the socket is dropped without a
  // report and the exception passes on unchanged.
  virtual void OpenConnection(int32_t timeout);

private:
  std::string HostName;
  int32_t PortNumber = 0;
};
