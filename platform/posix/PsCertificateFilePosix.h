// The named certificate file of a TLS session, read whole within its bound. Declared for
// the files of this folder only.
#pragma once

#include <string>

// The bytes of the named certificate file: a regular file (or a link to one) of at most
// kPsMaxCertificateFileSize bytes; anything else is refused before a byte is read.
// Throws EPsTlsError (tfCertificateFile) saying why the file cannot be used.
std::string ReadCertificateFile(const std::string& path);
