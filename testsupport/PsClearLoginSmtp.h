// A session that logs in over a connection without TLS, for the suites whose peers (the
// scripted ones, the harness's clear login) speak in the clear on loopback. The production
// session never does: its login needs TLS.
#pragma once

#include "PsSMTP.h"

class TClearLoginSMTP : public TPsSMTP {
protected:
  bool ConnectionProtectsLogin() const override { return true; }
};
