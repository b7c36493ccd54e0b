// A client connected to a scripted loopback peer, with its status reports recorded.
#pragma once

#include "PsException.h"
#include "PsTCPClient.h"
#include "PsTestAssertions.h"
#include "PsTestPeer.h"
#include "PsTestStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class LoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    Client = std::make_unique<TPsTCPClient>();
    Client->OnStatus = [this](TPsComponent*, TPsStatus, const std::string& text) { Statuses.push_back(text); };
    Client->OnDisconnected = [this](TPsComponent*) { Statuses.push_back("<OnDisconnected>"); };
    Client->SetHost("127.0.0.1");
  }
  void TearDown() override { Client.reset(); }

  // Connects to the peer and forgets the connect's own reports.
  void Open(const pstest::TScriptedPeer& peer) {
    Client->SetPort(peer.Port());
    Client->OpenConnection(1000);
    Statuses.clear();
  }

  // Waits for the script to end and fails the test on any fault of it.
  static void Finish(pstest::TScriptedPeer& peer) {
    ASSERT_TRUE(peer.Wait()) << "script still running";
    for (const std::string& fault : peer.Faults()) ADD_FAILURE() << "peer: " << fault;
  }

  // Made before the client, so the client runs on it; knows the name "mail.test".
  pstest::TScopedTestStack TestStack{{{"mail.test", TPsInAddr{127, 0, 0, 1}}}};
  std::unique_ptr<TPsTCPClient> Client;
  std::vector<std::string> Statuses;
};
