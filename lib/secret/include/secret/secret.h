// Secret Service client over libsecret's lower-level API: an encrypted
// session per Service, items searched by exact attributes and created with
// exactly the given attributes (no schema attribute of ours). No libsecret or
// GLib types here. All calls block; any thread, one thread per object at once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"

namespace secret {

using Attributes = std::map<std::string, std::string>;

// The only session algorithm accepted: secrets never travel in plain text.
inline constexpr char encrypted_algorithm[] = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

class Item {
 public:
  // The secret's bytes. Error: locked, unreadable, or a D-Bus failure.
  sys::Result<std::string> secret() const;
  // Replaces the secret in place; attributes and label stay.
  sys::Result<void> set_secret(std::string_view bytes, const std::string& content_type);
  sys::Result<void> remove();
  Attributes attributes() const;
  std::string label() const;

  struct Impl;
  explicit Item(std::shared_ptr<Impl> impl) : m(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> m;
};

// Registers and initialises the object classes of the Secret Service client
// and of the D-Bus types beneath them on the calling thread. GLib can
// deadlock when one thread initialises such a class while another registers
// a type that the class needs (the toolkit's application connects to D-Bus
// on the main thread): a program that uses the Secret Service on a thread
// of its own while its main thread starts calls this first, on the main
// thread. Cheap; calling it again does nothing.
void init_types();

class Service {
 public:
  // Connects to the session bus's Secret Service and opens an encrypted
  // session. Error: no bus, no service, or only a plain session offered.
  static sys::Result<Service> open();

  // The algorithm of the open session (always encrypted_algorithm).
  std::string session_algorithm() const;

  // Every item whose attributes include all of `attrs`, unlocking them
  // through the service (which may prompt) and loading their secrets.
  sys::Result<std::vector<Item>> search(const Attributes& attrs);

  // Creates an item in the collection named by `alias`, replacing an item of
  // that collection whose attributes include all of `attrs`.
  sys::Result<Item> create_item(const std::string& alias, const std::string& label, const Attributes& attrs,
                                std::string_view bytes, const std::string& content_type);

  struct Impl;
  explicit Service(std::shared_ptr<Impl> impl) : m(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> m;
};

}  // namespace secret
