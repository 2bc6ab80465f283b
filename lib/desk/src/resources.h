// Objects a page holds by id (images), with per-document caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "sys/result.h"

namespace desk {

class App;
class Window;

// Objects held for a page (images), by id. Ids are unique in the process;
// each belongs to one owner (a window's document), and an owner's objects go
// when it does. Caps keep a page from holding unbounded memory.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual size_t byte_size() const = 0;
};

class ResourceTable {
 public:
  static constexpr size_t max_per_owner = 1024;
  static constexpr size_t max_bytes_per_owner = size_t(512) << 20;

  sys::Result<uint64_t> add(const void* owner, std::shared_ptr<Resource> r);
  std::shared_ptr<Resource> get(const void* owner, uint64_t id) const;
  // False when `owner` holds no such id.
  bool close(const void* owner, uint64_t id);
  void drop_owner(const void* owner);
  size_t count(const void* owner) const;

 private:
  struct Held {
    std::map<uint64_t, std::shared_ptr<Resource>> items;
    size_t bytes = 0;
  };
  std::map<const void*, Held> m_owners;
  uint64_t m_next = 1;
};

// The application's table (main thread only); the objects held for `w` are
// dropped when its document changes or it closes.
ResourceTable& resource_table(App& app, Window& w);

}  // namespace desk
