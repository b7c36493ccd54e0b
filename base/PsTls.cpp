/*
 * Turns a TLS failure kind and its detail into the one-sentence message that EPsTlsError carries.
 */
#include "PsTls.h"

#include "PsComponent.h"

std::string TlsFailureText(TPsTlsFailure failure, const std::string& detail) {
  // A value outside the enumeration matches no case and keeps this empty format, so the pointer is
  // never null.
  const char* format = "";
  switch (failure) {
    case TPsTlsFailure::tfExpired: format = "TLS failure: the server's certificate has expired."; break;
    case TPsTlsFailure::tfNotYetValid: format = "TLS failure: the server's certificate is not valid yet."; break;
    case TPsTlsFailure::tfNotTrusted: format = "TLS failure: the server's certificate is not trusted (%s)."; break;
    case TPsTlsFailure::tfWrongName: format = "TLS failure: the server's certificate is not issued for %s."; break;
    case TPsTlsFailure::tfHandshake: format = "TLS failure: the handshake failed (%s)."; break;
    case TPsTlsFailure::tfTimeout: format = "TLS failure: the handshake did not finish within %s ms."; break;
    case TPsTlsFailure::tfClosed: format = "TLS failure: the server closed the connection during the handshake."; break;
    case TPsTlsFailure::tfCertificateFile: format = "TLS failure: cannot use the certificate file %s."; break;
    case TPsTlsFailure::tfTransfer: format = "TLS failure: %s."; break;
  }
  // The detail is passed for every kind, though the expired, not-yet-valid and closed texts have
  // no place for it. For tfTimeout it is the bare number, as "30000", because the text supplies
  // the unit.
  return FormatText(format, {detail});
}
