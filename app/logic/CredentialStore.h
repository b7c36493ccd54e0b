// The system's credential store, where a password the user asked to be remembered is kept
// between runs (never in a file of the program): the Secret Service on Linux, Credential
// Manager on Windows. An entry is named by the program, the user, the host and the port.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// The store refused an operation; the message says why and never holds the password.
class ECredentialStoreError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The name of one entry, in UTF-8.
struct TCredentialKey {
  std::string User;
  std::string Host;
  int32_t Port = 0;
  bool operator==(const TCredentialKey&) const = default;
};

// The key of a login as the logic holds it (UTF-8 user and host as typed; blanks around
// the host do not count).
TCredentialKey CredentialKeyOf(const std::string& user, const std::string& host, int32_t port);

// The program's part of every key.
inline constexpr const char* CredentialProgram = "postaci";

class TCredentialStore {
public:
  virtual ~TCredentialStore() = default;

  // Nothing when the store can be used; else a short reason in English (no D-Bus session,
  // no Secret Service). Asked once and remembered.
  virtual std::optional<std::string> Unavailable() = 0;
  // The stored password (UTF-8), nothing when there is no entry. Throws
  // ECredentialStoreError when the store cannot be read.
  virtual std::optional<std::string> Read(const TCredentialKey& key) = 0;
  // Creates or replaces the entry. Throws ECredentialStoreError.
  virtual void Write(const TCredentialKey& key, const std::string& password) = 0;
  // Removes the entry; no entry is no failure. Throws ECredentialStoreError.
  virtual void Erase(const TCredentialKey& key) = 0;
};

// The store of this platform (process-wide).
TCredentialStore& DefaultCredentialStore();
