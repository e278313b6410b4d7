// The key in the Secret Service (GNOME Keyring, KWallet, KeePassXC...)
// through libsecret. The program starts without a window of its own, often
// before the desktop has unlocked anything, so no call here may ever show a
// prompt: nothing is unlocked, no collection is created, and a service that
// asks for a prompt anyway gets a refusal instead of a dialog.

#include <libsecret/secret.h>
#include <sodium.h>

#include <memory>

#include "platform/linux/key_store.h"

namespace tw::platform::keys {
namespace {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorRelease>;

struct HashTableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableRelease>;

struct ItemListRelease {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListRelease>;

struct SecretValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueRelease>;

constexpr const char* kPromptRefused = "it asked for a prompt";

std::string reasonOf(GError* raw) {
  GErrorPtr error(raw);
  if (!error) return "unknown error";
  // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..." reads better
  // without the remote error name.
  g_dbus_error_strip_remote_error(error.get());
  return error->message;
}

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*,
                           const GVariantType*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                      kPromptRefused);
  return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*,
                       GCancellable*, GAsyncReadyCallback callback,
                       gpointer userData) {
  g_task_report_new_error(self, callback, userData, nullptr, G_IO_ERROR,
                          G_IO_ERROR_PERMISSION_DENIED, "%s", kPromptRefused);
}

GVariant* refusePromptFinish(SecretService*, GAsyncResult* result,
                             GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// A SecretService whose prompts always fail, so that even a service that
// wants one for an ordinary call cannot put a dialog in front of the user.
GType quietServiceType() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "TrackwellQuietSecretService",
      sizeof(SecretServiceClass),
      [](gpointer klass, gpointer) {
        auto* serviceClass = static_cast<SecretServiceClass*>(klass);
        serviceClass->prompt_sync = refusePromptSync;
        serviceClass->prompt_async = refusePromptAsync;
        serviceClass->prompt_finish = refusePromptFinish;
      },
      sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

const SecretSchema* stateKeySchema() {
  static const SecretSchema* schema = secret_schema_new(
      "org.trackwell.StateKey", SECRET_SCHEMA_NONE, "application",
      SECRET_SCHEMA_ATTRIBUTE_STRING, "purpose", SECRET_SCHEMA_ATTRIBUTE_STRING,
      nullptr);
  return schema;
}

AttributesPtr stateKeyAttributes() {
  AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("application"),
                      const_cast<char*>("trackwell"));
  g_hash_table_insert(attributes.get(), const_cast<char*>("purpose"),
                      const_cast<char*>("state-key"));
  return attributes;
}

// Connects to the service on the session bus. Without a session bus, or
// when nothing provides the service, this fails and the keyring counts as
// unavailable.
GObjectPtr<SecretService> openService(std::string& reason) {
  GError* error = nullptr;
  GObjectPtr<SecretService> service(secret_service_open_sync(
      quietServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) {
    reason = reasonOf(error);
    return service;
  }
  // GLib's shared session connection would end this process with SIGTERM
  // when the bus goes away; losing the keyring must not take the program
  // down with it.
  g_dbus_connection_set_exit_on_close(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
  return service;
}

// The key is kept as Base64 text so that the usual keyring tools show and
// copy it without mangling.
constexpr std::size_t kEncodedSizeBytes = sodium_base64_ENCODED_LEN(
    StateKey::kSizeBytes, sodium_base64_VARIANT_ORIGINAL);

std::optional<StateKey> decodeKey(SecretValue* value) {
  gsize size = 0;
  const gchar* text = secret_value_get(value, &size);
  auto key = StateKey::zeroed();
  if (!key || text == nullptr) return std::nullopt;
  std::size_t decoded = 0;
  if (sodium_base642bin(key->bytes(), StateKey::kSizeBytes, text, size,
                        nullptr, &decoded, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      decoded != StateKey::kSizeBytes) {
    return std::nullopt;
  }
  return std::move(*key);
}

}  // namespace

KeyringAnswer readKeyringKey() {
  std::string reason;
  auto service = openService(reason);
  if (!service) return KeyringUnavailable{reason};

  // Without SECRET_SEARCH_UNLOCK locked items come back locked instead of
  // starting an unlock prompt.
  GError* error = nullptr;
  AttributesPtr attributes = stateKeyAttributes();
  ItemListPtr items(secret_service_search_sync(
      service.get(), stateKeySchema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error));
  if (error != nullptr) return KeyringUnavailable{reasonOf(error)};
  if (!items) return KeyringMissing{};

  bool sawLocked = false;
  bool sawDamaged = false;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) {
      sawLocked = true;
      continue;
    }
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) continue;
    if (auto key = decodeKey(value.get())) return std::move(*key);
    sawDamaged = true;
  }
  if (sawLocked) return KeyringUnavailable{"it is locked"};
  if (sawDamaged) return KeyringUnavailable{"the key stored in it is damaged"};
  return KeyringUnavailable{"the key could not be read from it"};
}

Status storeKeyringKey(const StateKey& key) {
  std::string reason;
  auto service = openService(reason);
  if (!service) return Error(reason);

  // Only the default collection as it is: creating one would ask the user
  // for a new keyring password.
  GError* error = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
      &error));
  if (error != nullptr) return Error(reasonOf(error));
  if (!collection) return Error("it has no default collection");
  if (secret_collection_get_locked(collection.get())) {
    return Error("it is locked");
  }

  char* encoded = static_cast<char*>(sodium_malloc(kEncodedSizeBytes));
  if (encoded == nullptr) return Error("no guarded memory for the key");
  sodium_bin2base64(encoded, kEncodedSizeBytes, key.bytes(),
                    StateKey::kSizeBytes, sodium_base64_VARIANT_ORIGINAL);
  SecretValuePtr value(secret_value_new(encoded, -1, "text/plain"));
  sodium_free(encoded);

  AttributesPtr attributes = stateKeyAttributes();
  GObjectPtr<SecretItem> item(secret_item_create_sync(
      collection.get(), stateKeySchema(), attributes.get(),
      "Trackwell state key", value.get(), SECRET_ITEM_CREATE_NONE, nullptr,
      &error));
  if (!item) return Error(reasonOf(error));
  return {};
}

}  // namespace tw::platform::keys
