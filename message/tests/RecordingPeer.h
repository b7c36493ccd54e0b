// A loopback peer for the writer tests: accepts one connection on 127.0.0.1 and records
// every byte the client sends until the client closes or the deadline passes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TRecordingPeer {
public:
  TRecordingPeer();
  ~TRecordingPeer();
  TRecordingPeer(const TRecordingPeer&) = delete;
  TRecordingPeer& operator=(const TRecordingPeer&) = delete;

  int32_t Port() const { return ListenPort; }
  // Waits until the client has closed (or the deadline passes) and returns what it sent.
  std::string Received(std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
  void Run();

  int ListenFd = -1;
  int32_t ListenPort = 0;
  std::atomic<bool> Done{false};
  std::mutex Lock;
  std::string Bytes;
  std::thread Worker;
};
