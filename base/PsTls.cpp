#include "PsTls.h"

#include "PsComponent.h"

EPsTlsError::EPsTlsError(TPsTlsFailure failure, const std::string& detail)
    : EPsException(TlsFailureText(failure, detail)), Failure(failure) {}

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

const char* TlsDetailText(TPsTlsDetail detail) {
  switch (detail) {
    case TPsTlsDetail::tdNoServerCertificate: return "the server sent no certificate";
    case TPsTlsDetail::tdNoTrustedIssuer: return "unable to get local issuer certificate";
    case TPsTlsDetail::tdSelfSigned: return "self-signed certificate";
    case TPsTlsDetail::tdChainError: return "the certificate chain is not valid";
    case TPsTlsDetail::tdBadSignature: return "certificate signature failure";
    case TPsTlsDetail::tdNotForServers: return "unsuitable certificate purpose";
    case TPsTlsDetail::tdIssuerNotCa: return "invalid CA certificate";
    case TPsTlsDetail::tdPathTooLong: return "path length constraint exceeded";
    case TPsTlsDetail::tdConnectionEnded: return "the connection ended";
    case TPsTlsDetail::tdBadStreamSizes: return "the session gave no usable record sizes";
    case TPsTlsDetail::tdFileMissing: return "No such file or directory";
    case TPsTlsDetail::tdFileNotRegular: return "not a regular file";
    case TPsTlsDetail::tdFileNotReadable: return "it cannot be read";
    case TPsTlsDetail::tdFileTooLarge: return "larger than 4 MiB";
    case TPsTlsDetail::tdFileHasNoCertificate: return "no certificate can be read from it";
  }
  return "";
}

EPsTlsError CertificateFileFailure(const std::string& path, const std::string& cause) {
  return EPsTlsError(TPsTlsFailure::tfCertificateFile, "\"" + path + "\" (" + cause + ")");
}

bool TlsHostIsAddress(const std::string& host) {
  return TPsStack::IsDottedAddress(host) || host.find(':') != std::string::npos;
}
