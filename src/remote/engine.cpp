// Locating and running the remote-desktop engine, and reading what it says.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "remote/remote.h"
#include "sys/sys.h"

extern char** environ;

namespace remote {
namespace {

constexpr char engine_name[] = "zeltoremotedesktop";
// Deeper documents are treated as unparsable: writing one out again recurses
// once per level, and a hostile engine could otherwise exhaust the stack.
constexpr int max_json_depth = 128;

// The folder part of `path`, or nothing when it has none.
std::optional<std::string> parent_folder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return path.substr(0, slash);
}

std::optional<std::string> read_link(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Decodes the code point at `i` of UTF-8 and its length in bytes. Only valid
// UTF-8 decodes right; a sequence cut short by the end is shortened, never read past.
char32_t code_point_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  len = std::min(want, s.size() - i);
  char32_t cp = b & (0x3F >> (want - 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Unicode White_Space, the set a text trim removes.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0, len = 0;
  while (i < s.size() && is_white_space(code_point_at(s, i, len))) i += len;
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len = 0;
    if (!is_white_space(code_point_at(s, start, len))) break;
    end = start;
  }
  return s.substr(0, end);
}

// The inherited environment with APPDIR replaced.
std::vector<std::string> environment_with_appdir(const std::string& appdir) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.rfind("APPDIR=", 0) == 0) continue;
    env.emplace_back(entry);
  }
  env.push_back("APPDIR=" + appdir);
  return env;
}

}  // namespace

std::string engine_missing_error() { return "engine not installed"; }

std::vector<std::string> engine_candidates(const EngineSearch& search) {
  std::vector<std::string> out;
  if (auto exe = read_link(search.self_exe)) {
    auto dir = parent_folder(*exe);
    if (dir && !dir->empty()) out.push_back((*dir == "/" ? "" : *dir) + "/engine/" + engine_name);
  }
  out.insert(out.end(), search.system_places.begin(), search.system_places.end());
  return out;
}

std::optional<std::string> find_rd_engine(const EngineSearch& search) {
  for (const auto& candidate : engine_candidates(search)) {
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return std::nullopt;
}

sys::Result<std::string> run_rd_engine(const std::string& engine, const std::string& argument,
                                       const EngineSearch& search) {
  // Nothing of the shell's reaches it: input is empty (an engine that reads
  // it ends at once, also under a terminal), and its error lines are read
  // and dropped rather than written to the shell's log.
  sys::Command cmd({engine, argument}, sys::Streams{sys::Stream::null, sys::Stream::capture, sys::Stream::capture});
  cmd.search_path = false;
  if (auto dir = parent_folder(engine)) cmd.env = environment_with_appdir(*dir);
  auto run = sys::run_capture(cmd, search.max_output, search.timeout_ms);
  if (!run) return sys::error(run.error());
  if (run->overflow) return sys::error(output_too_large_error);
  if (run->timed_out) return sys::error(timed_out_error);
  std::string text = sys::utf8_lossy(run->out);
  return std::string(trim_end(trim_start(text)));
}

nlohmann::json info_from_output(std::string_view output) {
  std::string repaired;
  if (!sys::is_valid_utf8(output)) {
    repaired = sys::utf8_lossy(output);
    output = repaired;
  }
  std::string chosen = "{}";
  size_t pos = 0;
  while (pos <= output.size()) {
    size_t nl = output.find('\n', pos);
    bool last = nl == std::string_view::npos;
    std::string_view line = output.substr(pos, last ? std::string_view::npos : nl - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto rest = trim_start(line); !rest.empty() && rest.front() == '{') {
      chosen = std::string(line);
      break;
    }
    if (last) break;
    pos = nl + 1;
  }

  bool too_deep = false;
  auto depth_guard = [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > max_json_depth) too_deep = true;
    return !too_deep;
  };
  // The JSON reader stops at a NUL byte as at the end of its input: such a
  // line is not JSON.
  auto info = chosen.find('\0') == std::string::npos
                  ? nlohmann::json::parse(chosen, depth_guard, /*allow_exceptions=*/false)
                  : nlohmann::json(nlohmann::json::value_t::discarded);
  if (too_deep || !info.is_object()) info = nlohmann::json::object();

  info["installed"] = true;
  auto service = info.find("service");
  bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
  if (!service_on) info["id"] = nullptr;
  return info;
}

bool password_acceptable(std::string_view password) {
  if (password.size() > 128) return false;
  size_t characters = 0;
  for (char c : password) {
    if (c == '"' || c == '\'' || c == '\0') return false;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters > 7;
}

}  // namespace remote
