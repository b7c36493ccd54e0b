// The credential store on Windows: Credential Manager, one generic credential per entry,
// kept for the user on this machine (CRED_PERSIST_LOCAL_MACHINE: not carried to other
// machines by a roaming profile).
#include "CredentialStore.h"

#include <windows.h>

#include <wincred.h>

#include <string>

#include "PsWideText.h"
#include "PsFileHandlesWindows.h"

namespace {

// "%" followed by two hex digits for the characters that separate the parts, so that no
// two keys share a name.
std::string Escaped(const std::string& part) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : part) {
    if (c == '%' || c == '@' || c == ':' || c == '/') {
      const auto byte = static_cast<unsigned char>(c);
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// "postaci/user@host:port", the program's name first so the entries stand together.
std::wstring TargetName(const TCredentialKey& key) {
  return Utf8ToWide(std::string(CredentialProgram) + "/" + Escaped(key.User) + "@" + Escaped(key.Host) + ":" +
                    std::to_string(key.Port));
}

[[noreturn]] void ThrowLastError(const char* what) {
  const DWORD code = ::GetLastError();
  throw ECredentialStoreError(std::string(what) + ": " + SystemErrorUtf8(code));
}

// The credential CredReadW gave, its secret wiped before it is freed.
class TReadCredential {
public:
  explicit TReadCredential(PCREDENTIALW credential) : Credential(credential) {}
  ~TReadCredential() {
    if (Credential->CredentialBlob != nullptr)
      ::SecureZeroMemory(Credential->CredentialBlob, Credential->CredentialBlobSize);
    ::CredFree(Credential);
  }
  TReadCredential(const TReadCredential&) = delete;
  TReadCredential& operator=(const TReadCredential&) = delete;
  const CREDENTIALW& operator*() const { return *Credential; }

private:
  PCREDENTIALW Credential;
};

class TCredentialManagerStore final : public TCredentialStore {
public:
  std::optional<std::string> Unavailable() override { return std::nullopt; }

  std::optional<std::string> Read(const TCredentialKey& key) override {
    PCREDENTIALW raw = nullptr;
    if (::CredReadW(TargetName(key).c_str(), CRED_TYPE_GENERIC, 0, &raw) == FALSE) {
      if (::GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
      ThrowLastError("Credential Manager could not be read");
    }
    const TReadCredential credential(raw);
    const auto* blob = reinterpret_cast<const char*>((*credential).CredentialBlob);
    return std::string(blob, blob + (*credential).CredentialBlobSize);
  }

  void Write(const TCredentialKey& key, const std::string& password) override {
    std::wstring target = TargetName(key);
    std::wstring user = Utf8ToWide(key.User);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(password.size());
    // CredWriteW copies the blob and does not change it.
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
    if (::CredWriteW(&credential, 0) == FALSE) ThrowLastError("Credential Manager did not store the password");
  }

  void Erase(const TCredentialKey& key) override {
    if (::CredDeleteW(TargetName(key).c_str(), CRED_TYPE_GENERIC, 0) == FALSE && ::GetLastError() != ERROR_NOT_FOUND)
      ThrowLastError("Credential Manager did not delete the password");
  }
};

}  // namespace

TCredentialStore& DefaultCredentialStore() {
  static TCredentialManagerStore store;
  return store;
}
