#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalogue/catalogue.h"
#include "files_internal.h"
#include "sys/sys.h"

namespace catalogue {
namespace {

using nlohmann::json;
using namespace detail;

sys::Error incomplete() { return sys::Error{"incomplete download"}; }

// The install did not use the download: it goes back to the name the page
// knows, unless a newer download of that name is there (which wins).
void give_back(const Taken& t) {
  if (!rename_noreplace(t.path, join_path(dir_of(t.path), t.name))) ::unlink(t.path.c_str());
}

sys::Result<json> install_deb(const Taken& t) {
  sys::Command cmd({"pkexec", "apt-get", "install", "-y", t.path}, sys::inherit_all);
  auto st = sys::run(cmd);
  if (!st) {
    give_back(t);
    return sys::Error{st.error()};
  }
  ::unlink(t.path.c_str());
  json r = json::object();
  r["exit"] = st->code_or_minus_one();
  return r;
}

// Copies the download into the folder next to `target` under a name that is
// never listed, and moves it over `target` only once it is whole and 0755, so
// a failure leaves an installed program of that name as it was.
sys::Result<void> place_copy(const Taken& t, const std::string& folder, const std::string& target) {
  auto in = sys::open_nofollow(t.path, O_RDONLY);
  if (!in) return sys::Error{in.error()};

  const std::string part = join_path(folder, private_name(t.name, ".part"));
  auto out = sys::create_exclusive(part, 0600);
  if (!out) return sys::Error{out.error()};
  auto fail = [&](sys::Error e) -> sys::Result<void> {
    ::unlink(part.c_str());
    return e;
  };

  auto copied = copy_contents(in->get(), out->get());
  if (!copied) return fail(sys::Error{copied.error()});
  if (*copied != t.size) return fail(incomplete());
  if (auto m = sys::set_mode(out->get(), 0755); !m) return fail(sys::Error{m.error()});
  if (::close(out->release()) != 0) return fail(sys::last_os_error());
  if (::rename(part.c_str(), target.c_str()) != 0) return fail(sys::last_os_error());
  return {};
}

sys::Result<json> install_appimage(const Taken& t) {
  auto home = sys::get_env("HOME");
  // An empty HOME would put the folder under the working directory.
  if (!home || home->empty() || !sys::is_valid_utf8(*home)) {
    give_back(t);
    return sys::Error{"no home"};
  }
  const std::string folder = join_path(*home, "Applications");
  if (auto r = sys::make_dirs(folder); !r) {
    give_back(t);
    return sys::Error{r.error()};
  }
  if (t.name.empty() || t.name == "." || t.name == "..") {
    give_back(t);
    return sys::Error{"bad name"};
  }
  const std::string target = join_path(folder, t.name);
  sweep_dead_private(folder, ".part");
  if (auto r = place_copy(t, folder, target); !r) {
    give_back(t);
    return sys::Error{r.error()};
  }
  ::unlink(t.path.c_str());
  json r = json::object();
  r["exit"] = 0;
  r["path"] = sys::utf8_lossy(target);
  return r;
}

}  // namespace

sys::Result<Taken> take_download(CatalogueSlot& slot) {
  Taken t;
  uint64_t total = 0, written = 0;
  {
    auto g = slot.lock();
    if (!g) return sys::Error{g.error()};
    auto& st = g->state();
    if (!st.path) return sys::Error{"no download in progress"};
    std::string path = std::move(*st.path);
    st.path.reset();
    // Held until the identity test below is done, then let go with the slot.
    const auto pin = std::move(st.pin);
    total = st.total;
    written = st.written;

    const std::string folder = dir_of(path);
    if (auto r = download::check_folder(folder); !r) return sys::Error{r.error()};
    t.name = base_of(path);
    t.path = join_path(folder, private_name(t.name, ""));
    // Under the slot's lock no chunk runs, so what is renamed here is either
    // this download or, when a begin of the same name has just replaced it,
    // that begin's still empty file.
    if (::rename(path.c_str(), t.path.c_str()) != 0) {
      if (errno == ENOENT) return incomplete();
      return sys::last_os_error();
    }
    // Non-blocking: whatever stands there, opening it must not wait.
    auto fd = sys::open_nofollow(t.path, O_RDONLY | O_NONBLOCK);
    struct stat sb;
    if (!fd || ::fstat(fd->get(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
      ::unlink(t.path.c_str());
      return incomplete();
    }
    if (static_cast<uint64_t>(sb.st_dev) != st.dev || static_cast<uint64_t>(sb.st_ino) != st.ino) {
      // Not the file this download's begin made: the newer begin's, which
      // that begin owns.
      if (!rename_noreplace(t.path, path)) ::unlink(t.path.c_str());
      return incomplete();
    }
    if (written == 0 || sb.st_size == 0) {
      ::unlink(t.path.c_str());
      return incomplete();
    }
    t.size = static_cast<uint64_t>(sb.st_size);
  }

  if (t.size != written || (total != 0 && total != written)) {
    ::unlink(t.path.c_str());
    return incomplete();
  }
  return t;
}

sys::Result<json> install_taken(const Taken& t, std::string_view kind) {
  const std::string lower = ascii_lower(sys::utf8_lossy(t.path));
  if (lower.ends_with(".appimage") || ascii_lower(kind) == "appimage") return install_appimage(t);
  if (lower.ends_with(".deb")) return install_deb(t);
  give_back(t);
  return sys::Error{"unknown package kind"};
}

sys::Result<json> tolvan_install_blocking(CatalogueSlot& slot, std::optional<std::string> kind) {
  auto t = take_download(slot);
  if (!t) return sys::Error{t.error()};
  sweep_dead_private(dir_of(t->path), "");
  return install_taken(*t, kind.value_or(""));
}

}  // namespace catalogue
