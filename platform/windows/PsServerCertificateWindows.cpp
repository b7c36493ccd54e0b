/*
 * Decides whether a server's certificate may be accepted for a host, and loads a PEM file of
 * trusted certificates into a memory store. The Windows chain engine proposes a path from the leaf
 * upwards; the checks here then judge that path themselves and consult the engine's error flags
 * last. The index of the trust anchor bounds the later chain checks, so certificates above it play
 * no part. A check that fails throws, so a normal return from the verification means acceptance. A
 * store made from a file replaces the system's roots as the source of anchors; it does not add to
 * them.
 */
#include "PsServerCertificateWindows.h"

#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "PsTls.h"
#include "PsWideText.h"

namespace {

// The certificates in a chain belong to its context, so pointers taken from it are valid only
// while the TChain lives.
struct TChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};
using TChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree>;

struct THandleClose {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using THandle = std::unique_ptr<void, THandleClose>;

// CryptDecodeObjectEx puts the structure and what it points to in one block from LocalAlloc, so
// this single call frees the nested arrays and strings too.
struct TLocalFree {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// A structure CryptDecodeObjectEx allocated, freed with the object.
template <typename T>
using TDecoded = std::unique_ptr<T, TLocalFree>;

// T must be the structure that belongs to type, as CERT_NAME_INFO does to X509_NAME: the cast
// below checks nothing. Null means the bytes did not decode.
template <typename T>
TDecoded<T> Decode(const char* type, const BYTE* data, DWORD size) {
  void* decoded = nullptr;
  DWORD length = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, type, data, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &length))
    return nullptr;
  return TDecoded<T>(static_cast<T*>(decoded));
}

// Null both when the extension is absent and when it does not decode. Callers for which these
// differ ask HasExtension first, as IsCa and ServesServers do.
template <typename T>
TDecoded<T> DecodeExtension(const CERT_CONTEXT* certificate, const char* oid, const char* type) {
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension = ::CertFindExtension(oid, info->cExtension, info->rgExtension);
  if (extension == nullptr) return nullptr;
  return Decode<T>(type, extension->Value.pbData, extension->Value.cbData);
}

bool HasExtension(const CERT_CONTEXT* certificate, const char* oid) {
  const CERT_INFO* info = certificate->pCertInfo;
  return ::CertFindExtension(oid, info->cExtension, info->rgExtension) != nullptr;
}

// Being noreturn, it may stand at the end of a function that must return a value, as in
// TrustAnchor.
[[noreturn]] void Refuse(TPsTlsDetail detail) {
  throw EPsTlsError(TPsTlsFailure::tfNotTrusted, TlsDetailText(detail));
}

// ---- Host names ------------------------------------------------------------------

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Only ASCII letters fold, whatever the locale. A zero byte in the pattern fails even against a
// zero byte in the host.
bool SameNoCase(std::string_view pattern, std::string_view host) {
  if (pattern.size() != host.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == '\0' || LowerAscii(pattern[i]) != LowerAscii(host[i])) return false;
  return true;
}

// The position of the pattern's one usable wildcard: the whole first label, not in an
// A-label, with at least two labels after it; npos when there is none.
size_t UsableWildcard(std::string_view pattern) {
  // Only a star that is the entire first label passes: "f*.example.com" stops here. A second star
  // further on is neither letter, digit, dot nor hyphen and ends in the last branch of the loop.
  if (pattern.size() < 2 || pattern[0] != '*' || pattern[1] != '.') return std::string_view::npos;
  int dots = 0;
  // labelStart holds right after a dot and refuses an empty label or a leading hyphen; afterHyphen
  // refuses a label that ends in one. Both start false so that the dot at index 1 is accepted.
  bool labelStart = false, afterHyphen = false;
  for (size_t i = 1; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '.') {
      if (labelStart || afterHyphen) return std::string_view::npos;
      labelStart = true;
      ++dots;
    } else if (c == '-') {
      if (labelStart) return std::string_view::npos;
      afterHyphen = true;
    } else if (IsLetterOrDigit(c)) {
      labelStart = afterHyphen = false;
    } else {
      return std::string_view::npos;
    }
  }
  // "*.example.com" has dots at 1 and 9 and passes; "*.com" has one and fails. A pattern ending in
  // a dot leaves labelStart set and fails too.
  if (labelStart || afterHyphen || dots < 2) return std::string_view::npos;
  return 0;
}

// The suffix keeps its leading dot. For ".example.com" (12 bytes) and "mail.example.com" (16), the
// label is the first 4 bytes, "mail". For "a.b.example.com" it is "a.b", whose dot fails the loop:
// a wildcard never spans two labels.
bool WildcardMatches(std::string_view suffix, std::string_view host) {
  if (host.size() <= suffix.size()) return false;  // the wildcard matches at least one byte
  const std::string_view label = host.substr(0, host.size() - suffix.size());
  if (!SameNoCase(suffix, host.substr(label.size()))) return false;
  // A host that itself begins with the star label equals the pattern literally; the loop below
  // would refuse the star.
  if (label == "*") return true;
  for (const char c : label)
    if (!IsLetterOrDigit(c) && c != '-') return false;
  return true;
}

std::string AsciiName(const wchar_t* wide) {
  std::string name;
  for (const wchar_t* p = wide; p != nullptr && *p != L'\0'; ++p) {
    // The whole name is given up, not cut short, since the part before the foreign character could
    // match another host. CertificateNameMatches refuses an empty pattern.
    if (*p > 0x7E) return std::string();  // no match for a name outside ASCII
    name.push_back(static_cast<char>(*p));
  }
  return name;
}

// Gathers the common names from all parts of the subject, since one may hold several. A name
// outside ASCII stays in the list as an empty string, which matches nothing.
std::vector<std::string> CommonNames(const CERT_CONTEXT* certificate) {
  std::vector<std::string> names;
  const CERT_NAME_BLOB& subject = certificate->pCertInfo->Subject;
  const TDecoded<CERT_NAME_INFO> info = Decode<CERT_NAME_INFO>(X509_NAME, subject.pbData, subject.cbData);
  if (!info) return names;
  for (DWORD r = 0; r < info->cRDN; ++r) {
    const CERT_RDN& rdn = info->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      if (std::strcmp(attribute.pszObjId, szOID_COMMON_NAME) != 0) continue;
      CERT_RDN_VALUE_BLOB value = attribute.Value;
      // The first call only measures, and its count includes the closing zero; reading through
      // c_str() later stops at that zero.
      const DWORD length = ::CertRDNValueToStrW(attribute.dwValueType, &value, nullptr, 0);
      std::wstring text(length, L'\0');
      if (length > 0) ::CertRDNValueToStrW(attribute.dwValueType, &value, text.data(), length);
      names.push_back(AsciiName(text.c_str()));
    }
  }
  return names;
}

// The host's address bytes (4 or 16), or empty when host is no address literal.
std::string AddressBytes(const std::string& host) {
  in_addr v4{};
  // The length is given explicitly because address bytes may be zero. They are in network order,
  // as in the certificate's IP entries, so the two compare byte for byte.
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return std::string(reinterpret_cast<const char*>(&v4), 4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::string(reinterpret_cast<const char*>(&v6), 16);
  return std::string();
}

// subjectAltName DNS names; a common name only when there is no DNS name; an address
// literal only against the IP entries.
bool NamesHost(const CERT_CONTEXT* certificate, const std::string& host) {
  const TDecoded<CERT_ALT_NAME_INFO> alternatives =
      DecodeExtension<CERT_ALT_NAME_INFO>(certificate, szOID_SUBJECT_ALT_NAME2, X509_ALTERNATE_NAME);
  const bool address = TlsHostIsAddress(host);
  const std::string addressBytes = address ? AddressBytes(host) : std::string();
  // A host that counts as an address but does not parse matches nothing; it is not tried as a DNS
  // name.
  if (address && addressBytes.empty()) return false;
  bool hasDnsName = false;
  for (DWORD i = 0; alternatives && i < alternatives->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
    if (address && entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
        std::string_view(reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData) == addressBytes)
      return true;
    if (!address && entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
      // Set before the comparison: a DNS entry that does not match, or is not ASCII, still rules
      // out the common names.
      hasDnsName = true;
      if (CertificateNameMatches(AsciiName(entry.pwszDNSName), host)) return true;
    }
  }
  if (address || hasDnsName) return false;
  for (const std::string& name : CommonNames(certificate))
    if (CertificateNameMatches(name, host)) return true;
  return false;
}

// ---- The chain -------------------------------------------------------------------

bool InStore(void* store, const CERT_CONTEXT* certificate) {
  // CERT_FIND_EXISTING looks for this very certificate; another one with the same subject is not
  // enough. The context found carries its own reference, which has to be released.
  const CERT_CONTEXT* found =
      ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
  if (found == nullptr) return false;
  ::CertFreeCertificateContext(found);
  return true;
}

// Compares names only; it does not show that the certificate signed itself.
bool SelfIssued(const CERT_CONTEXT* certificate) {
  return ::CertCompareCertificateName(X509_ASN_ENCODING, &certificate->pCertInfo->Subject,
                                      &certificate->pCertInfo->Issuer) != FALSE;
}

// A certificate may issue others: basic constraints CA:TRUE (or an old version 1 root
// without extensions), and a key usage, when there is one, with certificate signing.
bool IsCa(const CERT_CONTEXT* certificate) {
  BYTE usage = 0;
  // A key usage that is present but cannot be read counts against the certificate. One byte is
  // enough, as the certificate signing bit is in the first.
  if (HasExtension(certificate, szOID_KEY_USAGE) &&
      (!::CertGetIntendedKeyUsage(X509_ASN_ENCODING, certificate->pCertInfo, &usage, 1) ||
       (usage & CERT_KEY_CERT_SIGN_KEY_USAGE) == 0))
    return false;
  if (HasExtension(certificate, szOID_BASIC_CONSTRAINTS2)) {
    const TDecoded<CERT_BASIC_CONSTRAINTS2_INFO> constraints = DecodeExtension<CERT_BASIC_CONSTRAINTS2_INFO>(
        certificate, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2);
    // Basic constraints that do not decode give false here and never reach the version 1 exception
    // below.
    return constraints && constraints->fCA;
  }
  return certificate->pCertInfo->dwVersion == CERT_V1 && SelfIssued(certificate);
}

// The number of CA certificates an issuer allows below itself; -1: no limit.
int PathLengthLimit(const CERT_CONTEXT* certificate) {
  const TDecoded<CERT_BASIC_CONSTRAINTS2_INFO> constraints = DecodeExtension<CERT_BASIC_CONSTRAINTS2_INFO>(
      certificate, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2);
  if (!constraints || !constraints->fPathLenConstraint) return -1;
  return static_cast<int>(constraints->dwPathLenConstraint);
}

// No extended key usage, or one that names server authentication.
bool ServesServers(const CERT_CONTEXT* certificate) {
  // Once the extension is present it must list server authentication itself: an empty or
  // undecodable list gives false.
  if (!HasExtension(certificate, szOID_ENHANCED_KEY_USAGE)) return true;
  const TDecoded<CERT_ENHKEY_USAGE> usage =
      DecodeExtension<CERT_ENHKEY_USAGE>(certificate, szOID_ENHANCED_KEY_USAGE, X509_ENHANCED_KEY_USAGE);
  for (DWORD i = 0; usage && i < usage->cUsageIdentifier; ++i)
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  return false;
}

// Checks the signature with the issuer's public key and nothing else: names, dates and the right
// to issue are left to other checks.
bool SignedBy(const CERT_CONTEXT* subject, const CERT_CONTEXT* issuer) {
  return ::CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                             const_cast<CERT_CONTEXT*>(subject), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                             const_cast<CERT_CONTEXT*>(issuer), 0, nullptr) != FALSE;
}

// A path from leaf towards a root, built from what the server sent, the named file and
// the system's stores. Only the path is taken from the engine; its verdict is not.
TChain BuildChain(const CERT_CONTEXT* leaf, void* fileTrust) {
  TCertificateStore candidates(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  // The leaf's own store supplies the other certificates that came with it. The file's store has
  // the higher priority, so the collection searches it first.
  if (!candidates || !::CertAddStoreToCollection(candidates.get(), leaf->hCertStore, 0, 0) ||
      (fileTrust != nullptr && !::CertAddStoreToCollection(candidates.get(), fileTrust, 0, 1)))
    Refuse(TPsTlsDetail::tdNoTrustedIssuer);
  // The usage list takes pointers to non-const char, so the identifier is copied into a writable
  // array.
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuth};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* built = nullptr;
  // Success means only that a path was built, even an untrusted one. The tests for emptiness let
  // later code use rgpChain[0] and its first element unchecked. No revocation check is requested
  // by the zero flags.
  if (!::CertGetCertificateChain(nullptr, leaf, nullptr, candidates.get(), &parameters, 0, nullptr, &built) ||
      built == nullptr || built->cChain == 0 || built->rgpChain[0]->cElement == 0)
    Refuse(TPsTlsDetail::tdNoTrustedIssuer);
  return TChain(built);
}

// Index 0 is the leaf and each following entry is the issuer of the one before; the index
// arithmetic of the checks rests on this order. The pointers are borrowed from chain.
std::vector<const CERT_CONTEXT*> ChainCertificates(const CERT_CHAIN_CONTEXT* chain) {
  std::vector<const CERT_CONTEXT*> certificates;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) certificates.push_back(simple->rgpElement[i]->pCertContext);
  return certificates;
}

// The index of the trust anchor in path: the first certificate (from the leaf up) that
// the anchors' store holds.
size_t TrustAnchor(const std::vector<const CERT_CONTEXT*>& path, void* anchors) {
  // The result may be 0, when the leaf itself is in the store; then no issuer and no signature is
  // checked.
  for (size_t i = 0; i < path.size(); ++i)
    if (InStore(anchors, path[i])) return i;
  Refuse(path.size() == 1 && SelfIssued(path[0]) ? TPsTlsDetail::tdSelfSigned : TPsTlsDetail::tdNoTrustedIssuer);
}

// Every certificate up to the anchor serves servers; every issuer is a CA that allows
// the intermediates below it.
void CheckExtensions(const std::vector<const CERT_CONTEXT*>& path, size_t anchor) {
  for (size_t i = 0; i <= anchor; ++i) {
    if (!ServesServers(path[i])) Refuse(TPsTlsDetail::tdNotForServers);
    if (i == 0) continue;
    if (!IsCa(path[i])) Refuse(TPsTlsDetail::tdIssuerNotCa);
    const int limit = PathLengthLimit(path[i]);
    // i - 1 intermediates lie between this issuer and the leaf, which does not count. With a limit
    // of 0, the issuer at index 1 passes (0 > 0 is false) and one at index 2 is refused (1 > 0).
    if (limit >= 0 && static_cast<int>(i) - 1 > limit) Refuse(TPsTlsDetail::tdPathTooLong);
  }
}

// From the anchor down: each signature verifies with its issuer's key, and each
// certificate is within its validity.
void CheckSignaturesAndTimes(const std::vector<const CERT_CONTEXT*>& path, size_t anchor) {
  // The index is unsigned, so it is tested before it is decreased: anchor 2 visits 2, 1, 0 and
  // stops. The anchor's own signature is skipped, because its trust comes from the store. The
  // order decides which failure is reported when there are several.
  for (size_t i = anchor + 1; i-- > 0;) {
    if (i < anchor && !SignedBy(path[i], path[i + 1])) Refuse(TPsTlsDetail::tdBadSignature);
    const LONG validity = ::CertVerifyTimeValidity(nullptr, path[i]->pCertInfo);
    if (validity < 0) throw EPsTlsError(TPsTlsFailure::tfNotYetValid, "");
    if (validity > 0) throw EPsTlsError(TPsTlsFailure::tfExpired, "");
  }
}

// What the engine found wrong with the certificates up to the anchor, apart from the
// trust of the root, which is decided here. Anything left refuses.
void CheckEngineStatus(const CERT_CHAIN_CONTEXT* chain, size_t anchor) {
  // The engine does not take the file's certificates for roots, so it may call a path to one of
  // them untrusted; TrustAnchor has settled that. Revocation was not requested, so its unknown
  // state is no error.
  constexpr DWORD decidedHere = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (size_t i = 0; i <= anchor; ++i)
    if ((simple->rgpElement[i]->TrustStatus.dwErrorStatus & ~decidedHere) != 0) Refuse(TPsTlsDetail::tdChainError);
}

// An unopenable root store refuses the server, as there is nothing to trust it by.
TCertificateStore SystemRoots() {
  TCertificateStore roots(::CertOpenSystemStoreW(0, L"ROOT"));
  if (!roots) Refuse(TPsTlsDetail::tdNoTrustedIssuer);
  return roots;
}

// ---- The file of trusted certificates ----------------------------------------------

std::string ReadBoundedFile(const std::string& path) {
  const std::wstring name = AnsiToWide(path);
  // A folder cannot be opened as a file: its attributes say what it is.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileNotRegular));
  const THandle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    throw CertificateFileFailure(path, missing ? TlsDetailText(TPsTlsDetail::tdFileMissing)
                                               : TlsDetailText(TPsTlsDetail::tdFileNotReadable));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // The open handle is examined as well, since a path can also name a pipe or a console, where
  // reading could block.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileNotRegular));
  // The high half is widened before the shift: a high part of 1 and a low part of 0 give
  // 4294967296.
  const int64_t size = (static_cast<int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size > kPsMaxCertificateFileSize) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileTooLarge));
  // The file may grow while it is read: one byte past the limit shows that.
  std::string bytes(static_cast<size_t>(kPsMaxCertificateFileSize) + 1, '\0');
  size_t have = 0;
  // got starts at 1 only to enter the loop. A read of zero bytes marks the end of the file; a full
  // buffer ends the loop too and means the limit was passed.
  for (DWORD got = 1; got > 0 && have < bytes.size(); have += got) {
    if (!::ReadFile(file.get(), bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &got, nullptr))
      throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileNotReadable));
  }
  if (have > static_cast<size_t>(kPsMaxCertificateFileSize))
    throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileTooLarge));
  bytes.resize(have);
  return bytes;
}

// The block must include its BEGIN and END lines, which this format requires. The first call
// yields the size, the second the bytes. False means the block could not be decoded or stored.
bool AddPemBlock(void* store, const std::string& block) {
  DWORD size = 0;
  if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
    return false;
  std::vector<BYTE> der(size);
  return ::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                der.data(), &size, nullptr, nullptr) &&
         ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                            nullptr);
}

}  // namespace

TCertificateStore ReadTrustedCertificateFile(const std::string& path) {
  const std::string text = ReadBoundedFile(path);
  TCertificateStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  int added = 0;
  // The search resumes one character after the last BEGIN, not after its END, so a block without
  // an END line does not hide the next BEGIN. Blocks that fail are passed over; a single good one
  // is enough.
  for (size_t at = text.find(begin); store && at != std::string::npos; at = text.find(begin, at + 1)) {
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    if (AddPemBlock(store.get(), text.substr(at, stop + end.size() - at))) ++added;
  }
  if (!store || added == 0) throw CertificateFileFailure(path, TlsDetailText(TPsTlsDetail::tdFileHasNoCertificate));
  return store;
}

// In the order of the other platform's verification: the anchor, the extensions, the
// host name, then the signatures and the validity from the anchor down.
void VerifyServerCertificate(const CERT_CONTEXT* leaf, void* fileTrust, const std::string& host) {
  const TChain chain = BuildChain(leaf, fileTrust);
  const std::vector<const CERT_CONTEXT*> path = ChainCertificates(chain.get());
  // Must outlive the call to TrustAnchor, which receives only the raw pointer.
  const TCertificateStore systemRoots = fileTrust == nullptr ? SystemRoots() : nullptr;
  const size_t anchor = TrustAnchor(path, fileTrust != nullptr ? fileTrust : systemRoots.get());
  CheckExtensions(path, anchor);
  if (!NamesHost(path[0], host)) throw EPsTlsError(TPsTlsFailure::tfWrongName, host);
  CheckSignaturesAndTimes(path, anchor);
  // Comes last so that the more specific failures above are reported first.
  CheckEngineStatus(chain.get(), anchor);
}

bool CertificateNameMatches(const std::string& pattern, const std::string& host) {
  if (pattern.empty() || host.empty()) return false;
  // substr(1) drops the star but keeps the dot. A pattern without a usable wildcard, such as
  // "*.com", is compared as plain text, and so is any pattern when the host begins with a dot.
  if (host[0] != '.' && UsableWildcard(pattern) == 0) return WildcardMatches(std::string_view(pattern).substr(1), host);
  return SameNoCase(pattern, host);
}
