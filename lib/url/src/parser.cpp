// The basic URL parser of the URL Standard, written as its state machine.
// Input is UTF-8 and is walked byte by byte: every decision of the state
// machine is on an ASCII code point, and every non-ASCII code point is
// percent-encoded whole in each place it can occur, so bytes and code points
// give the same result. Setters (state override) are not offered.
#include <algorithm>

#include "encode.h"
#include "host.h"
#include "sys/sys.h"
#include "url/url.h"

namespace url {
namespace detail {

namespace {

constexpr int kEof = -1;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }
bool is_tab_or_newline(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// A Windows drive letter: an ASCII alpha followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// The input after the standard's clean-up: no leading or trailing C0 control
// or space, no tab or newline, and valid UTF-8. Copies only when a change is
// needed, which is rare.
std::string_view clean_input(std::string_view input, std::string& storage) {
  size_t begin = 0, end = input.size();
  while (begin < end && is_c0_control_or_space(input[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(input[end - 1])) --end;
  input = input.substr(begin, end - begin);
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  for (unsigned char c : input) {
    has_tab_or_newline |= is_tab_or_newline(c);
    has_non_ascii |= c >= 0x80;
  }
  if (has_tab_or_newline) {
    storage.reserve(input.size());
    for (unsigned char c : input)
      if (!is_tab_or_newline(c)) storage.push_back(static_cast<char>(c));
    input = storage;
  }
  // The parser takes a string of scalar values; bytes that are not UTF-8
  // stand for U+FFFD, as a decoder would give them.
  if (has_non_ascii && !sys::is_valid_utf8(input)) {
    storage = sys::utf8_lossy(input);
    input = storage;
  }
  return input;
}

}  // namespace

struct Parser {
  using Special = Url::Special;

  std::string_view input;
  const Url* base;
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  size_t pointer = 0;

  static Special special_of(std::string_view scheme) {
    switch (scheme.size()) {
      case 2:
        if (scheme == "ws") return Special::ws;
        break;
      case 3:
        if (scheme == "ftp") return Special::ftp;
        if (scheme == "wss") return Special::wss;
        break;
      case 4:
        if (scheme == "http") return Special::http;
        if (scheme == "file") return Special::file;
        break;
      case 5:
        if (scheme == "https") return Special::https;
        break;
    }
    return Special::no;
  }

  static std::optional<uint16_t> default_port(Special s) {
    switch (s) {
      case Special::ftp:
        return 21;
      case Special::http:
      case Special::ws:
        return 80;
      case Special::https:
      case Special::wss:
        return 443;
      default:
        return std::nullopt;
    }
  }

  void set_scheme(std::string_view scheme) {
    url.m_scheme.assign(scheme);
    url.m_special = special_of(scheme);
  }

  void copy_scheme_from_base() {
    url.m_scheme = base->m_scheme;
    url.m_special = base->m_special;
  }

  bool special() const { return url.m_special != Special::no; }
  bool is_file() const { return url.m_special == Special::file; }

  std::string_view remaining() const {
    return pointer + 1 <= input.size() ? input.substr(pointer + 1) : std::string_view();
  }
  std::string_view from_pointer() const { return pointer <= input.size() ? input.substr(pointer) : std::string_view(); }

  // The path list, serialized: helpers for the few list operations used.
  bool path_has_one_segment() const { return !url.m_path.empty() && url.m_path.find('/', 1) == std::string::npos; }
  std::string_view first_path_segment() const {
    if (url.m_path.empty()) return {};
    size_t end = url.m_path.find('/', 1);
    return std::string_view(url.m_path).substr(1, end == std::string::npos ? end : end - 1);
  }
  void append_path_segment(std::string_view s) {
    url.m_path.push_back('/');
    url.m_path.append(s);
  }

  // shorten a URL's path
  void shorten_path() {
    // A file URL whose one segment is a drive letter keeps it.
    if (is_file() && path_has_one_segment() && is_normalized_windows_drive_letter(first_path_segment())) return;
    size_t slash = url.m_path.rfind('/');
    if (slash != std::string::npos) url.m_path.resize(slash);
  }

  void copy_authority_from_base() {
    url.m_username = base->m_username;
    url.m_password = base->m_password;
    url.m_host = base->m_host;
    url.m_port = base->m_port;
  }

  bool run();

  bool scheme_start_state(int c);
  bool scheme_state(int c);
  bool no_scheme_state(int c);
  bool special_relative_or_authority_state(int c);
  bool path_or_authority_state(int c);
  bool relative_state(int c);
  bool relative_slash_state(int c);
  bool special_authority_slashes_state(int c);
  bool special_authority_ignore_slashes_state(int c);
  bool authority_state(int c);
  bool host_state(int c);
  bool port_state(int c);
  bool file_state(int c);
  bool file_slash_state(int c);
  bool file_host_state(int c);
  bool path_start_state(int c);
  bool path_state(int c);
  bool opaque_path_state(int c);
  bool query_state(int c);
  bool fragment_state(int c);

  // Where the run of bytes that `stop` lets through ends, c included
  // whatever it is. The states that append code points one by one take such
  // a run at once; the result is the same.
  template <class Stop>
  size_t run_end(Stop stop) const {
    size_t j = pointer + 1;
    while (j < input.size() && !stop(static_cast<unsigned char>(input[j]))) ++j;
    return j;
  }

  // "Decrease pointer by 1": the loop's increment then lands on the same c.
  // pointer is unsigned; wrapping below zero and back is well defined.
  void step_back() { --pointer; }
};

bool Parser::run() {
  for (;;) {
    int c = pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : kEof;
    bool ok = true;
    switch (state) {
      case State::scheme_start:
        ok = scheme_start_state(c);
        break;
      case State::scheme:
        ok = scheme_state(c);
        break;
      case State::no_scheme:
        ok = no_scheme_state(c);
        break;
      case State::special_relative_or_authority:
        ok = special_relative_or_authority_state(c);
        break;
      case State::path_or_authority:
        ok = path_or_authority_state(c);
        break;
      case State::relative:
        ok = relative_state(c);
        break;
      case State::relative_slash:
        ok = relative_slash_state(c);
        break;
      case State::special_authority_slashes:
        ok = special_authority_slashes_state(c);
        break;
      case State::special_authority_ignore_slashes:
        ok = special_authority_ignore_slashes_state(c);
        break;
      case State::authority:
        ok = authority_state(c);
        break;
      case State::host:
        ok = host_state(c);
        break;
      case State::port:
        ok = port_state(c);
        break;
      case State::file:
        ok = file_state(c);
        break;
      case State::file_slash:
        ok = file_slash_state(c);
        break;
      case State::file_host:
        ok = file_host_state(c);
        break;
      case State::path_start:
        ok = path_start_state(c);
        break;
      case State::path:
        ok = path_state(c);
        break;
      case State::opaque_path:
        ok = opaque_path_state(c);
        break;
      case State::query:
        ok = query_state(c);
        break;
      case State::fragment:
        ok = fragment_state(c);
        break;
    }
    if (!ok) return false;
    // Done once a step leaves the pointer on the end of the input.
    if (pointer != static_cast<size_t>(-1) && pointer >= input.size()) return true;
    ++pointer;
  }
}

bool Parser::scheme_start_state(int c) {
  // An ASCII alpha starts a scheme; anything else means there is none.
  if (c != kEof && is_ascii_alpha(c)) {
    buffer.push_back(static_cast<char>(ascii_lower(c)));
    state = State::scheme;
  } else {
    state = State::no_scheme;
    step_back();
  }
  return true;
}

bool Parser::scheme_state(int c) {
  if (c != kEof && (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.')) {
    buffer.push_back(static_cast<char>(ascii_lower(c)));
    return true;
  }
  if (c == ':') {
    set_scheme(buffer);
    buffer.clear();
    if (is_file()) {
      state = State::file;
    } else if (special() && base && base->m_scheme == url.m_scheme) {
      state = State::special_relative_or_authority;
    } else if (special()) {
      state = State::special_authority_slashes;
    } else if (!remaining().empty() && remaining()[0] == '/') {
      state = State::path_or_authority;
      ++pointer;
    } else {
      url.m_opaque_path = true;
      url.m_path.clear();
      state = State::opaque_path;
    }
    return true;
  }
  // Not a scheme after all: start over without one.
  buffer.clear();
  state = State::no_scheme;
  pointer = static_cast<size_t>(-1);
  return true;
}

bool Parser::no_scheme_state(int c) {
  // A relative reference needs a base that can take one.
  if (!base || (base->m_opaque_path && c != '#')) return false;
  if (base->m_opaque_path && c == '#') {
    copy_scheme_from_base();
    url.m_opaque_path = true;
    url.m_path = base->m_path;
    url.m_query = base->m_query;
    url.m_fragment.emplace();
    state = State::fragment;
  } else if (base->m_special != Special::file) {
    state = State::relative;
    step_back();
  } else {
    state = State::file;
    step_back();
  }
  return true;
}

bool Parser::special_relative_or_authority_state(int c) {
  if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
    state = State::special_authority_ignore_slashes;
    ++pointer;
  } else {
    state = State::relative;
    step_back();
  }
  return true;
}

bool Parser::path_or_authority_state(int c) {
  if (c == '/') {
    state = State::authority;
  } else {
    state = State::path;
    step_back();
  }
  return true;
}

bool Parser::relative_state(int c) {
  copy_scheme_from_base();
  if (c == '/') {
    state = State::relative_slash;
  } else if (special() && c == '\\') {
    state = State::relative_slash;
  } else {
    // Same authority, path and query as the base; then whatever follows.
    copy_authority_from_base();
    url.m_path = base->m_path;
    url.m_query = base->m_query;
    if (c == '?') {
      url.m_query.emplace();
      state = State::query;
    } else if (c == '#') {
      url.m_fragment.emplace();
      state = State::fragment;
    } else if (c != kEof) {
      url.m_query.reset();
      shorten_path();
      state = State::path;
      step_back();
    }
  }
  return true;
}

bool Parser::relative_slash_state(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state = State::authority;
  } else {
    copy_authority_from_base();
    state = State::path;
    step_back();
  }
  return true;
}

bool Parser::special_authority_slashes_state(int c) {
  if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
    state = State::special_authority_ignore_slashes;
    ++pointer;
  } else {
    state = State::special_authority_ignore_slashes;
    step_back();
  }
  return true;
}

bool Parser::special_authority_ignore_slashes_state(int c) {
  // Any number of slashes and backslashes may come before the authority.
  if (c != '/' && c != '\\') {
    state = State::authority;
    step_back();
  }
  return true;
}

bool Parser::authority_state(int c) {
  if (c == '@') {
    // What came so far was user info; a second "@" belongs to it.
    if (at_sign_seen) buffer.insert(0, "%40");
    at_sign_seen = true;
    const EncodeSet& set = encode_sets().userinfo;
    for (unsigned char b : buffer) {
      if (b == ':' && !password_token_seen) {
        password_token_seen = true;
        continue;
      }
      percent_encode_byte(b, set, password_token_seen ? url.m_password : url.m_username);
    }
    buffer.clear();
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen && buffer.empty()) return false;
    // Re-read the buffer as the host.
    pointer -= buffer.size() + 1;
    buffer.clear();
    state = State::host;
  } else {
    bool sp = special();
    size_t end =
        run_end([sp](unsigned char b) { return b == '@' || b == '/' || b == '?' || b == '#' || (sp && b == '\\'); });
    buffer.append(input.data() + pointer, end - pointer);
    pointer = end - 1;
  }
  return true;
}

bool Parser::host_state(int c) {
  if (c == ':' && !inside_brackets) {
    if (buffer.empty()) return false;
    auto host = host_parse(buffer, !special());
    if (!host) return false;
    url.m_host = std::move(*host);
    buffer.clear();
    state = State::port;
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    step_back();
    // Special URLs need a host; others may have an empty one.
    if (special() && buffer.empty()) return false;
    auto host = host_parse(buffer, !special());
    if (!host) return false;
    url.m_host = std::move(*host);
    buffer.clear();
    state = State::path_start;
  } else if (c == '[' || c == ']') {
    inside_brackets = c == '[';
    buffer.push_back(static_cast<char>(c));
  } else {
    bool sp = special();
    size_t end = run_end([sp](unsigned char b) {
      return b == ':' || b == '/' || b == '?' || b == '#' || b == '[' || b == ']' || (sp && b == '\\');
    });
    buffer.append(input.data() + pointer, end - pointer);
    pointer = end - 1;
  }
  return true;
}

bool Parser::port_state(int c) {
  if (c != kEof && is_ascii_digit(c)) {
    buffer.push_back(static_cast<char>(c));
    return true;
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (!buffer.empty()) {
      // Leading zeros are fine; the value must fit 16 bits.
      uint32_t port = 0;
      for (char d : buffer) {
        port = port * 10 + (d - '0');
        if (port > 65535) return false;
      }
      auto def = default_port(url.m_special);
      if (def && *def == port) url.m_port.reset();
      else url.m_port = static_cast<uint16_t>(port);
      buffer.clear();
    }
    state = State::path_start;
    step_back();
    return true;
  }
  return false;
}

bool Parser::file_state(int c) {
  set_scheme("file");
  url.m_host.emplace();
  if (c == '/' || c == '\\') {
    state = State::file_slash;
  } else if (base && base->m_special == Special::file) {
    url.m_host = base->m_host;
    url.m_path = base->m_path;
    url.m_query = base->m_query;
    if (c == '?') {
      url.m_query.emplace();
      state = State::query;
    } else if (c == '#') {
      url.m_fragment.emplace();
      state = State::fragment;
    } else if (c != kEof) {
      url.m_query.reset();
      // A drive letter replaces the base's path instead of joining it.
      if (!starts_with_windows_drive_letter(from_pointer())) shorten_path();
      else url.m_path.clear();
      state = State::path;
      step_back();
    }
  } else {
    state = State::path;
    step_back();
  }
  return true;
}

bool Parser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state = State::file_host;
  } else {
    if (base && base->m_special == Special::file) {
      url.m_host = base->m_host;
      // Keep the base's drive letter unless the input brings its own.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        std::string_view first;
        if (!base->m_path.empty()) {
          size_t end = base->m_path.find('/', 1);
          first = std::string_view(base->m_path).substr(1, end == std::string::npos ? end : end - 1);
        }
        if (is_normalized_windows_drive_letter(first)) append_path_segment(first);
      }
    }
    state = State::path;
    step_back();
  }
  return true;
}

bool Parser::file_host_state(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    step_back();
    if (is_windows_drive_letter(buffer)) {
      // "file://C:/" is a path, not a host; the buffer becomes its segment.
      state = State::path;
    } else if (buffer.empty()) {
      url.m_host.emplace();
      state = State::path_start;
    } else {
      auto host = host_parse(buffer, !special());
      if (!host) return false;
      if (*host == "localhost") host->clear();
      url.m_host = std::move(*host);
      buffer.clear();
      state = State::path_start;
    }
  } else {
    buffer.push_back(static_cast<char>(c));
  }
  return true;
}

bool Parser::path_start_state(int c) {
  if (special()) {
    state = State::path;
    if (c != '/' && c != '\\') step_back();
  } else if (c == '?') {
    url.m_query.emplace();
    state = State::query;
  } else if (c == '#') {
    url.m_fragment.emplace();
    state = State::fragment;
  } else if (c != kEof) {
    state = State::path;
    if (c != '/') step_back();
  }
  return true;
}

bool Parser::path_state(int c) {
  bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || c == '?' || c == '#') {
    if (is_double_dot_segment(buffer)) {
      // ".." drops the last segment; at the end it leaves an empty one.
      shorten_path();
      if (!slash) append_path_segment("");
    } else if (is_single_dot_segment(buffer) && !slash) {
      append_path_segment("");
    } else if (!is_single_dot_segment(buffer)) {
      if (is_file() && url.m_path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
      append_path_segment(buffer);
    }
    buffer.clear();
    if (c == '?') {
      url.m_query.emplace();
      state = State::query;
    } else if (c == '#') {
      url.m_fragment.emplace();
      state = State::fragment;
    }
  } else {
    bool sp = special();
    size_t end = run_end([sp](unsigned char b) { return b == '/' || b == '?' || b == '#' || (sp && b == '\\'); });
    percent_encode_append(input.substr(pointer, end - pointer), encode_sets().path, buffer);
    pointer = end - 1;
  }
  return true;
}

bool Parser::opaque_path_state(int c) {
  if (c == '?') {
    url.m_query.emplace();
    state = State::query;
  } else if (c == '#') {
    url.m_fragment.emplace();
    state = State::fragment;
  } else if (c == ' ') {
    // A space just before "?" or "#" is encoded so that it survives a
    // later removal of the query or fragment.
    std::string_view rest = remaining();
    if (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) url.m_path += "%20";
    else url.m_path.push_back(' ');
  } else if (c != kEof) {
    size_t end = run_end([](unsigned char b) { return b == '?' || b == '#' || b == ' '; });
    percent_encode_append(input.substr(pointer, end - pointer), encode_sets().c0_control, url.m_path);
    pointer = end - 1;
  }
  return true;
}

bool Parser::query_state(int c) {
  // Encoded straight into the query: the output encoding is always UTF-8.
  if (c == '#') {
    url.m_fragment.emplace();
    state = State::fragment;
  } else if (c != kEof) {
    const EncodeSet& set = special() ? encode_sets().special_query : encode_sets().query;
    size_t end = run_end([](unsigned char b) { return b == '#'; });
    percent_encode_append(input.substr(pointer, end - pointer), set, *url.m_query);
    pointer = end - 1;
  }
  return true;
}

bool Parser::fragment_state(int c) {
  if (c != kEof) {
    percent_encode_append(input.substr(pointer), encode_sets().fragment, *url.m_fragment);
    pointer = input.size() - 1;
  }
  return true;
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::string storage;
  detail::Parser p;
  p.input = detail::clean_input(input, storage);
  p.base = base;
  if (!p.run()) return std::nullopt;
  return std::move(p.url);
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base, nullptr);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

}  // namespace url
