// The one decision on a server's certificate in the Windows build, made by this code
// rather than left to the chain engine, so that it is the same wherever the program runs
// (Windows or Wine) and the same as the other platform's: the chain engine only finds the
// path; the trust anchor, the signatures, the issuers' CA constraints, the server usage,
// the validity and the host name are checked here.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>

struct TCertificateStoreClose {
  void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
using TCertificateStore = std::unique_ptr<void, TCertificateStoreClose>;

// The PEM certificates of the named file (a regular file of at most
// kPsMaxCertificateFileSize bytes) in a memory store; throws EPsTlsError
// (tfCertificateFile) naming the file and the cause.
TCertificateStore ReadTrustedCertificateFile(const std::string& path);

// Throws EPsTlsError (tfNotTrusted, tfExpired, tfNotYetValid, tfWrongName) unless the
// server's certificate is to be trusted for host. leaf carries the certificates the server
// sent in its store. fileTrust, when given, holds the only trust anchors (a certificate
// of it is trusted as it stands); otherwise the system's trusted roots are the anchors.
void VerifyServerCertificate(const CERT_CONTEXT* leaf, void* fileTrust, const std::string& host);

// One name of a certificate (a subjectAltName DNS entry or a common name) against a host
// name: case-insensitive in ASCII; a wildcard only as the whole left-most label of a
// pattern with at least two labels after it, matching exactly one non-empty label.
bool CertificateNameMatches(const std::string& pattern, const std::string& host);
