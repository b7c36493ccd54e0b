// The credential store on Linux: the Secret Service (libsecret), its default collection,
// which the desktop unlocks at login. Without a D-Bus session or without a service on
// it the store is unavailable; nothing is ever kept anywhere else.
#include "CredentialStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

const SecretSchema& PasswordSchema() {
  // DONT_MATCH_NAME: the entry is found by its attributes alone, so secret-tool and other
  // clients see it under the same names.
  static const SecretSchema schema = {
      "org.postaci.Password",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"program", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

struct TErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using TError = std::unique_ptr<GError, TErrorFree>;

struct TPasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }  // wipes it first
};
using TPassword = std::unique_ptr<gchar, TPasswordFree>;

void ThrowIf(GError* raw, const char* what) {
  const TError error(raw);
  if (error) throw ECredentialStoreError(std::string(what) + ": " + error->message);
}

// A session bus is named by DBUS_SESSION_BUS_ADDRESS or found at $XDG_RUNTIME_DIR/bus.
// Without either, GIO would try to start a bus of its own (autolaunch): that is not the
// desktop's store, so the store is unavailable instead.
bool SessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class TSecretServiceStore final : public TCredentialStore {
public:
  std::optional<std::string> Unavailable() override {
    std::call_once(Probed, [this] { Reason = Probe(); });
    return Reason;
  }

  std::optional<std::string> Read(const TCredentialKey& key) override {
    GError* error = nullptr;
    const TPassword found(secret_password_lookup_sync(&PasswordSchema(), nullptr, &error, "program", CredentialProgram,
                                                      "user", key.User.c_str(), "host", key.Host.c_str(), "port",
                                                      static_cast<int>(key.Port), nullptr));
    ThrowIf(error, "the Secret Service could not be read");
    if (!found) return std::nullopt;
    return std::string(found.get());
  }

  void Write(const TCredentialKey& key, const std::string& password) override {
    const std::string label = std::string("Postaci: ") + key.User + "@" + key.Host + ":" + std::to_string(key.Port);
    GError* error = nullptr;
    secret_password_store_sync(&PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                               &error, "program", CredentialProgram, "user", key.User.c_str(), "host",
                               key.Host.c_str(), "port", static_cast<int>(key.Port), nullptr);
    ThrowIf(error, "the Secret Service did not store the password");
  }

  void Erase(const TCredentialKey& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(&PasswordSchema(), nullptr, &error, "program", CredentialProgram, "user",
                               key.User.c_str(), "host", key.Host.c_str(), "port", static_cast<int>(key.Port),
                               nullptr);
    ThrowIf(error, "the Secret Service did not delete the password");
  }

private:
  // A look-up of a key no entry has: it reaches the service (D-Bus starts it when the
  // session knows how) and unlocks nothing.
  static std::optional<std::string> Probe() {
    if (!SessionBusNamed()) return "no D-Bus session";
    GError* error = nullptr;
    const TPassword found(secret_password_lookup_sync(&PasswordSchema(), nullptr, &error, "program", CredentialProgram,
                                                      "user", "", "host", "", "port", 0, nullptr));
    const TError failure(error);
    if (failure) return "no Secret Service on the D-Bus session";
    return std::nullopt;
  }

  std::once_flag Probed;
  std::optional<std::string> Reason;
};

}  // namespace

TCredentialStore& DefaultCredentialStore() {
  static TSecretServiceStore store;
  return store;
}
