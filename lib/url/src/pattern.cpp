// URL Pattern: the constructor-string parser, URLPatternInit processing,
// component compiling and matching of the URL Pattern Standard, for
// patterns made of literal text and "*" wildcards. Everything else the
// standard's pattern syntax has (named and regexp groups, "{}" groups,
// modifiers) fails to compile here.
#include <array>

#include "encode.h"
#include "host.h"
#include "url/url.h"

namespace url {

namespace {

using detail::encode_sets;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws",
                                                             "wss"};

bool is_special_scheme(std::string_view s) {
  for (auto scheme : kSpecialSchemes)
    if (s == scheme) return true;
  return false;
}

std::string default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// ---- Tokenizer ----

enum class TokenType {
  open,
  close,
  regexp,
  name,
  char_,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type;
  size_t index;  // byte offset in the input
  std::string_view value;
};

enum class Policy { strict, lenient };

size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

bool is_name_start(unsigned char c) { return is_ascii_alpha(c) || c == '$' || c == '_' || c >= 0x80; }
bool is_name_part(unsigned char c) { return is_name_start(c) || is_ascii_digit(c); }

// tokenize: nullopt when the strict policy meets a tokenizing error.
std::optional<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto error = [&](size_t start, size_t next) -> bool {
    if (policy == Policy::strict) return false;
    tokens.push_back({TokenType::invalid_char, start, input.substr(start, next - start)});
    i = next;
    return true;
  };
  while (i < input.size()) {
    unsigned char c = input[i];
    size_t len = std::min(utf8_length(c), input.size() - i);
    if (c == '*') {
      tokens.push_back({TokenType::asterisk, i, input.substr(i, 1)});
      ++i;
    } else if (c == '+' || c == '?') {
      tokens.push_back({TokenType::other_modifier, i, input.substr(i, 1)});
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= input.size()) {
        if (!error(i, i + 1)) return std::nullopt;
        continue;
      }
      size_t n = std::min(utf8_length(input[i + 1]), input.size() - i - 1);
      tokens.push_back({TokenType::escaped_char, i, input.substr(i + 1, n)});
      i += 1 + n;
    } else if (c == '{') {
      tokens.push_back({TokenType::open, i, input.substr(i, 1)});
      ++i;
    } else if (c == '}') {
      tokens.push_back({TokenType::close, i, input.substr(i, 1)});
      ++i;
    } else if (c == ':') {
      size_t j = i + 1;
      if (j < input.size() && is_name_start(input[j])) {
        while (j < input.size() && is_name_part(input[j])) ++j;
        tokens.push_back({TokenType::name, i, input.substr(i + 1, j - i - 1)});
        i = j;
      } else if (!error(i, i + 1)) {
        return std::nullopt;
      }
    } else if (c == '(') {
      // Only its extent matters here: regexp groups do not compile.
      size_t j = i + 1;
      int depth = 1;
      while (j < input.size() && depth > 0) {
        if (input[j] == '\\') ++j;
        else if (input[j] == '(') ++depth;
        else if (input[j] == ')') --depth;
        ++j;
      }
      if (depth > 0 || j == i + 2) {
        if (!error(i, i + 1)) return std::nullopt;
        continue;
      }
      tokens.push_back({TokenType::regexp, i, input.substr(i + 1, j - i - 2)});
      i = j;
    } else {
      tokens.push_back({TokenType::char_, i, input.substr(i, len)});
      i += len;
    }
  }
  tokens.push_back({TokenType::end, input.size(), {}});
  return tokens;
}

// ---- Component canonicalizers (the encoding callbacks) ----

// The URL parser drops every tab and newline before it starts.
std::string strip_tab_newline(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

using Canonicalizer = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto u = parse(std::string(value) + "://dummy.test");
  if (!u) return std::nullopt;
  return u->scheme();
}

std::optional<std::string> canonicalize_userinfo(std::string_view value) {
  std::string out;
  detail::percent_encode_append(value, encode_sets().userinfo, out);
  return out;
}

// The host state's reading of a hostname: up to the first "/", "?", "#" or
// "\" (special); a ":" outside brackets fails.
std::optional<std::string> hostname_canonical(std::string_view raw, bool special) {
  if (raw.empty()) return std::string();
  std::string stripped = strip_tab_newline(raw);
  std::string_view value = stripped;
  bool inside_brackets = false;
  size_t end = 0;
  for (; end < value.size(); ++end) {
    char c = value[end];
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  if (end == 0) return std::nullopt;
  return detail::host_parse(value.substr(0, end), !special);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) {
  return hostname_canonical(value, true);
}

std::optional<std::string> canonicalize_opaque_hostname(std::string_view value) {
  return hostname_canonical(value, false);
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return std::nullopt;
    out.push_back(static_cast<char>(detail::ascii_lower(c)));
  }
  return out;
}

std::optional<std::string> port_canonical(std::string_view raw, std::string_view protocol) {
  if (raw.empty()) return std::string();
  std::string value = strip_tab_newline(raw);
  // The port state with a state override: the digits up to the first other
  // code point count, and there must be some.
  uint32_t port = 0;
  size_t n = 0;
  for (; n < value.size() && is_ascii_digit(value[n]); ++n) {
    port = port * 10 + (value[n] - '0');
    if (port > 65535) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  std::string out = std::to_string(port);
  if (out == default_port_of(protocol)) return std::string();
  return out;
}

std::optional<std::string> canonicalize_port(std::string_view value) {
  return port_canonical(value, {});
}

// The path state on a non-special URL with a state override: segments
// percent-encoded, "." and ".." applied.
std::string path_canonical(std::string_view value) {
  std::string path, buffer;
  auto single_dot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  auto double_dot = [](std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string lower;
    for (char c : s) lower.push_back(static_cast<char>(detail::ascii_lower(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
  };
  size_t i = value.empty() || value[0] != '/' ? 0 : 1;
  for (;; ++i) {
    bool at_end = i >= value.size();
    if (at_end || value[i] == '/') {
      bool slash = !at_end;
      if (double_dot(buffer)) {
        size_t cut = path.rfind('/');
        if (cut != std::string::npos) path.resize(cut);
        if (!slash) path.push_back('/');
      } else if (single_dot(buffer) && !slash) {
        path.push_back('/');
      } else if (!single_dot(buffer)) {
        path.push_back('/');
        path += buffer;
      }
      buffer.clear();
      if (at_end) break;
    } else {
      detail::percent_encode_byte(value[i], encode_sets().path, buffer);
    }
  }
  return path;
}

std::optional<std::string> canonicalize_pathname(std::string_view raw) {
  if (raw.empty()) return std::string();
  std::string value = strip_tab_newline(raw);
  if (value.empty()) return value;
  bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  std::string out = path_canonical(modified);
  if (!leading_slash) out.erase(0, 2);
  return out;
}

std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().c0_control, out);
  return out;
}

std::optional<std::string> canonicalize_search(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().query, out);
  return out;
}

std::optional<std::string> canonicalize_hash(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().fragment, out);
  return out;
}

// ---- Pattern parser (subset) ----

struct Part {
  bool wildcard;
  std::string value;   // fixed text
  std::string prefix;  // wildcard's prefix
};

std::string escape_pattern_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// parse a pattern string, for literal text and "*" only.
std::optional<std::vector<Part>> parse_pattern_string(std::string_view input, char prefix_code_point,
                                                      Canonicalizer encode) {
  auto tokens = tokenize(input, Policy::strict);
  if (!tokens) return std::nullopt;
  std::vector<Part> parts;
  std::string pending;
  size_t index = 0;
  auto take = [&](TokenType type) -> const Token* {
    if ((*tokens)[index].type != type) return nullptr;
    return &(*tokens)[index++];
  };
  auto flush = [&]() -> bool {
    if (pending.empty()) return true;
    auto encoded = encode(pending);
    pending.clear();
    if (!encoded) return false;
    parts.push_back({false, std::move(*encoded), {}});
    return true;
  };
  for (;;) {
    const Token* ch = take(TokenType::char_);
    if (take(TokenType::name) || take(TokenType::regexp)) return std::nullopt;
    if (take(TokenType::asterisk)) {
      std::string prefix = ch ? std::string(ch->value) : std::string();
      if (!prefix.empty() && (prefix.size() != 1 || prefix[0] != prefix_code_point)) {
        pending += prefix;
        prefix.clear();
      }
      if (!flush()) return std::nullopt;
      // A modifier after the wildcard is outside what compiles here.
      if (take(TokenType::other_modifier) || take(TokenType::asterisk)) return std::nullopt;
      auto encoded_prefix = encode(prefix);
      if (!encoded_prefix) return std::nullopt;
      parts.push_back({true, {}, std::move(*encoded_prefix)});
      continue;
    }
    const Token* fixed = ch ? ch : take(TokenType::escaped_char);
    if (fixed) {
      pending += fixed->value;
      continue;
    }
    if (!flush()) return std::nullopt;
    if (!take(TokenType::end)) return std::nullopt;  // groups, stray modifiers
    break;
  }
  return parts;
}

// generate a pattern string, for literal text and "*" only.
std::string generate_pattern_string(const std::vector<Part>& parts, char prefix_code_point) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (!part.wildcard) {
      out += escape_pattern_string(part.value);
      continue;
    }
    const Part* previous = i ? &parts[i - 1] : nullptr;
    bool grouping = !part.prefix.empty() && (part.prefix.size() != 1 || part.prefix[0] != prefix_code_point);
    if (!grouping && part.prefix.empty() && previous && !previous->wildcard && prefix_code_point &&
        !previous->value.empty() && previous->value.back() == prefix_code_point)
      grouping = true;
    if (grouping) out.push_back('{');
    out += escape_pattern_string(part.prefix);
    if (!previous || !previous->wildcard || grouping || !part.prefix.empty())
      out.push_back('*');
    else
      out += "(.*)";
    if (grouping) out.push_back('}');
  }
  return out;
}

std::vector<Pattern::Segment> to_segments(const std::vector<Part>& parts) {
  std::vector<Pattern::Segment> segs;
  auto literal = [&](const std::string& text) {
    if (text.empty()) return;
    if (!segs.empty() && !segs.back().wildcard)
      segs.back().text += text;
    else
      segs.push_back({false, text});
  };
  for (const Part& p : parts) {
    if (p.wildcard) {
      literal(p.prefix);
      if (segs.empty() || !segs.back().wildcard) segs.push_back({true, {}});
    } else {
      literal(p.value);
    }
  }
  return segs;
}

// A compiled component matched against a whole component value. Literals
// and "*" only, so the leftmost place for each literal is always right.
bool glob_match(const std::vector<Pattern::Segment>& segs, std::string_view s) {
  if (segs.empty()) return s.empty();
  size_t first = 0, last = segs.size();
  size_t begin = 0, end = s.size();
  if (!segs[0].wildcard) {
    const std::string& t = segs[0].text;
    if (s.substr(0, t.size()) != t) return false;
    begin = t.size();
    first = 1;
    if (first == last) return begin == end;
  }
  if (!segs[last - 1].wildcard) {
    const std::string& t = segs[last - 1].text;
    if (end - begin < t.size() || s.substr(end - t.size()) != t) return false;
    end -= t.size();
    --last;
  }
  bool any_wildcard = false;
  for (size_t i = first; i < last; ++i) {
    if (segs[i].wildcard) {
      any_wildcard = true;
      continue;
    }
    size_t at = s.substr(0, end).find(segs[i].text, begin);
    if (at == std::string_view::npos) return false;
    begin = at + segs[i].text.size();
  }
  return any_wildcard || begin == end;
}

struct Compiled {
  std::vector<Pattern::Segment> segments;
  std::string pattern_string;
};

// compile a component
std::optional<Compiled> compile_component(std::string_view input, Canonicalizer encode,
                                          char prefix_code_point = 0) {
  auto parts = parse_pattern_string(input, prefix_code_point, encode);
  if (!parts) return std::nullopt;
  return Compiled{to_segments(*parts), generate_pattern_string(*parts, prefix_code_point)};
}

bool matches_special_scheme(const std::vector<Pattern::Segment>& protocol) {
  for (auto scheme : kSpecialSchemes)
    if (glob_match(protocol, scheme)) return true;
  return false;
}

// ---- Constructor string parser ----

enum class CState { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

struct ConstructorParser {
  std::string_view input;
  std::vector<Token> tokens;
  Pattern::Init result;
  size_t component_start = 0;
  size_t token_index = 0;
  size_t token_increment = 1;
  int group_depth = 0;
  int ipv6_bracket_depth = 0;
  bool protocol_matches_special = false;
  bool failed = false;
  CState state = CState::init;

  const Token& safe_token(size_t i) const { return i < tokens.size() ? tokens[i] : tokens.back(); }

  bool non_special_pattern_char(size_t i, char value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::char_ || t.type == TokenType::escaped_char ||
           t.type == TokenType::invalid_char;
  }

  bool is_search_prefix() const {
    if (non_special_pattern_char(token_index, '?')) return true;
    if (tokens[token_index].value != "?") return false;
    if (token_index == 0) return true;
    TokenType prev = safe_token(token_index - 1).type;
    return !(prev == TokenType::name || prev == TokenType::regexp || prev == TokenType::close ||
             prev == TokenType::asterisk);
  }

  std::string make_component_string() const {
    size_t start = safe_token(component_start).index;
    size_t end = tokens[token_index].index;
    return std::string(input.substr(start, end - start));
  }

  std::optional<std::string>* slot(CState s) {
    switch (s) {
      case CState::protocol: return &result.protocol;
      case CState::username: return &result.username;
      case CState::password: return &result.password;
      case CState::hostname: return &result.hostname;
      case CState::port: return &result.port;
      case CState::pathname: return &result.pathname;
      case CState::search: return &result.search;
      case CState::hash: return &result.hash;
      default: return nullptr;
    }
  }

  void change_state(CState new_state, size_t skip) {
    if (auto* s = slot(state)) *s = make_component_string();
    if (state != CState::init && new_state != CState::done) {
      auto before = [&](std::initializer_list<CState> states) {
        for (CState x : states)
          if (state == x) return true;
        return false;
      };
      // Components between the last one written and the next are empty.
      if (before({CState::protocol, CState::authority, CState::username, CState::password}) &&
          (new_state == CState::port || new_state == CState::pathname ||
           new_state == CState::search || new_state == CState::hash) &&
          !result.hostname)
        result.hostname = "";
      if (before({CState::protocol, CState::authority, CState::username, CState::password,
                  CState::hostname, CState::port}) &&
          (new_state == CState::search || new_state == CState::hash) && !result.pathname)
        result.pathname = protocol_matches_special ? "/" : "";
      if (before({CState::protocol, CState::authority, CState::username, CState::password,
                  CState::hostname, CState::port, CState::pathname}) &&
          new_state == CState::hash && !result.search)
        result.search = "";
    }
    state = new_state;
    token_index += skip;
    component_start = token_index;
    token_increment = 0;
  }

  void rewind() {
    token_index = component_start;
    token_increment = 0;
  }

  void compute_protocol_matches_special() {
    auto c = compile_component(make_component_string(), canonicalize_protocol);
    if (!c) {
      failed = true;
      return;
    }
    protocol_matches_special = matches_special_scheme(c->segments);
  }

  bool run() {
    while (token_index < tokens.size()) {
      token_increment = 1;
      const Token& token = tokens[token_index];
      if (token.type == TokenType::end) {
        if (state == CState::init) {
          rewind();
          if (non_special_pattern_char(token_index, '#'))
            change_state(CState::hash, 1);
          else if (is_search_prefix())
            change_state(CState::search, 1);
          else
            change_state(CState::pathname, 0);
          token_index += token_increment;
          continue;
        }
        if (state == CState::authority) {
          rewind();
          state = CState::hostname;
          token_index += token_increment;
          continue;
        }
        change_state(CState::done, 0);
        break;
      }
      if (token.type == TokenType::open) {
        ++group_depth;
        token_index += token_increment;
        continue;
      }
      if (group_depth > 0) {
        if (token.type == TokenType::close) {
          --group_depth;
        } else {
          token_index += token_increment;
          continue;
        }
      }
      switch (state) {
        case CState::init:
          if (non_special_pattern_char(token_index, ':')) {
            rewind();
            state = CState::protocol;
          }
          break;
        case CState::protocol:
          if (non_special_pattern_char(token_index, ':')) {
            compute_protocol_matches_special();
            if (failed) return false;
            CState next = CState::pathname;
            size_t skip = 1;
            if (non_special_pattern_char(token_index + 1, '/') &&
                non_special_pattern_char(token_index + 2, '/')) {
              next = CState::authority;
              skip = 3;
            } else if (protocol_matches_special) {
              next = CState::authority;
            }
            change_state(next, skip);
          }
          break;
        case CState::authority:
          if (non_special_pattern_char(token_index, '@')) {
            rewind();
            state = CState::username;
          } else if (non_special_pattern_char(token_index, '/') || is_search_prefix() ||
                     non_special_pattern_char(token_index, '#')) {
            rewind();
            state = CState::hostname;
          }
          break;
        case CState::username:
          if (non_special_pattern_char(token_index, ':'))
            change_state(CState::password, 1);
          else if (non_special_pattern_char(token_index, '@'))
            change_state(CState::hostname, 1);
          break;
        case CState::password:
          if (non_special_pattern_char(token_index, '@')) change_state(CState::hostname, 1);
          break;
        case CState::hostname:
          if (non_special_pattern_char(token_index, '['))
            ++ipv6_bracket_depth;
          else if (non_special_pattern_char(token_index, ']'))
            --ipv6_bracket_depth;
          else if (non_special_pattern_char(token_index, ':') && ipv6_bracket_depth == 0)
            change_state(CState::port, 1);
          else if (non_special_pattern_char(token_index, '/'))
            change_state(CState::pathname, 0);
          else if (is_search_prefix())
            change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#'))
            change_state(CState::hash, 1);
          break;
        case CState::port:
          if (non_special_pattern_char(token_index, '/'))
            change_state(CState::pathname, 0);
          else if (is_search_prefix())
            change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#'))
            change_state(CState::hash, 1);
          break;
        case CState::pathname:
          if (is_search_prefix())
            change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#'))
            change_state(CState::hash, 1);
          break;
        case CState::search:
          if (non_special_pattern_char(token_index, '#')) change_state(CState::hash, 1);
          break;
        case CState::hash:
        case CState::done:
          break;
      }
      token_index += token_increment;
    }
    // A hostname without a port means the default port.
    if (result.hostname && !result.port) result.port = "";
    return true;
  }
};

// ---- URLPatternInit processing ----

enum class InitType { pattern, url };

std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::pattern ? escape_pattern_string(input) : std::string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::optional<Pattern::Init> process_init(const Pattern::Init& init, InitType type) {
  Pattern::Init result;
  if (type == InitType::url)
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = std::string();
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    if (!base) return std::nullopt;
    // Components before the first one given come from the base URL.
    bool p = init.protocol.has_value(), h = init.hostname.has_value(), po = init.port.has_value(),
         pa = init.pathname.has_value(), s = init.search.has_value(), u = init.username.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme(), type);
    if (type != InitType::pattern && !p && !h && !po && !u)
      result.username = process_base_url_string(base->username(), type);
    if (type != InitType::pattern && !p && !h && !po && !u && !init.password)
      result.password = process_base_url_string(base->password(), type);
    if (!p && !h) result.hostname = process_base_url_string(base->hostname(), type);
    if (!p && !h && !po) result.port = base->port();
    if (!p && !h && !po && !pa) result.pathname = process_base_url_string(base->pathname(), type);
    if (!p && !h && !po && !pa && !s)
      result.search = process_base_url_string(base->query().value_or(""), type);
    if (!p && !h && !po && !pa && !s && !init.hash)
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  auto canon = [&](const std::string& v, Canonicalizer c) -> std::optional<std::string> {
    if (type == InitType::pattern) return v;
    return c(v);
  };
  if (init.protocol) {
    std::string v = *init.protocol;
    if (!v.empty() && v.back() == ':') v.pop_back();
    auto r = canon(v, canonicalize_protocol);
    if (!r) return std::nullopt;
    result.protocol = *r;
  }
  if (init.username) {
    auto r = canon(*init.username, canonicalize_userinfo);
    if (!r) return std::nullopt;
    result.username = *r;
  }
  if (init.password) {
    auto r = canon(*init.password, canonicalize_userinfo);
    if (!r) return std::nullopt;
    result.password = *r;
  }
  std::string protocol = result.protocol.value_or("");
  bool special_or_empty = protocol.empty() || is_special_scheme(protocol);
  if (init.hostname) {
    auto r = type == InitType::pattern ? std::optional<std::string>(*init.hostname)
                                       : hostname_canonical(*init.hostname, special_or_empty);
    if (!r) return std::nullopt;
    result.hostname = *r;
  }
  if (init.port) {
    auto r = type == InitType::pattern ? std::optional<std::string>(*init.port)
                                       : port_canonical(*init.port, protocol);
    if (!r) return std::nullopt;
    result.port = *r;
  }
  if (init.pathname) {
    std::string v = *init.pathname;
    if (base && !base->has_opaque_path() && !is_absolute_pathname(v, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) v = base_path.substr(0, slash + 1) + v;
    }
    auto r = canon(v, special_or_empty ? canonicalize_pathname : canonicalize_opaque_pathname);
    if (!r) return std::nullopt;
    result.pathname = *r;
  }
  if (init.search) {
    std::string_view v = *init.search;
    if (!v.empty() && v[0] == '?') v.remove_prefix(1);
    auto r = canon(std::string(v), canonicalize_search);
    if (!r) return std::nullopt;
    result.search = *r;
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (!v.empty() && v[0] == '#') v.remove_prefix(1);
    auto r = canon(std::string(v), canonicalize_hash);
    if (!r) return std::nullopt;
    result.hash = *r;
  }
  return result;
}

bool hostname_pattern_is_ipv6(std::string_view s) {
  if (s.size() < 2) return false;
  return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

}  // namespace

std::optional<Pattern> Pattern::create(Init init, std::string source) {
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return std::nullopt;
  Init& p = *processed;
  for (auto* c : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash})
    if (!*c) *c = "*";
  if (is_special_scheme(*p.protocol) && *p.port == default_port_of(*p.protocol)) p.port = "";

  Pattern out;
  out.m_source = std::move(source);
  auto set = [](std::optional<Compiled> c, std::string& pattern_string,
                std::vector<Segment>& segments) {
    if (!c) return false;
    pattern_string = std::move(c->pattern_string);
    segments = std::move(c->segments);
    return true;
  };
  if (!set(compile_component(*p.protocol, canonicalize_protocol), out.protocol, out.m_protocol))
    return std::nullopt;
  bool special = matches_special_scheme(out.m_protocol);
  if (!set(compile_component(*p.username, canonicalize_userinfo), out.username, out.m_username) ||
      !set(compile_component(*p.password, canonicalize_userinfo), out.password, out.m_password))
    return std::nullopt;
  Canonicalizer host_canon = hostname_pattern_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname
                             : special ? canonicalize_hostname
                                       : canonicalize_opaque_hostname;
  if (!set(compile_component(*p.hostname, host_canon), out.hostname, out.m_hostname) ||
      !set(compile_component(*p.port, canonicalize_port), out.port, out.m_port))
    return std::nullopt;
  auto path = special ? compile_component(*p.pathname, canonicalize_pathname, '/')
                      : compile_component(*p.pathname, canonicalize_opaque_pathname);
  if (!set(std::move(path), out.pathname, out.m_pathname) ||
      !set(compile_component(*p.search, canonicalize_search), out.search, out.m_search) ||
      !set(compile_component(*p.hash, canonicalize_hash), out.hash, out.m_hash))
    return std::nullopt;
  return out;
}

std::optional<Pattern> Pattern::compile(std::string_view constructor_string, Defaults defaults) {
  std::string storage;
  if (!detail::is_valid_utf8(constructor_string)) {
    storage = detail::utf8_decode_lossy(constructor_string);
    constructor_string = storage;
  }
  ConstructorParser parser;
  parser.input = constructor_string;
  auto tokens = tokenize(constructor_string, Policy::lenient);
  if (!tokens) return std::nullopt;
  parser.tokens = std::move(*tokens);
  if (!parser.run()) return std::nullopt;
  Init& init = parser.result;
  // Without a base URL a pattern must name its protocol.
  if (!init.protocol) return std::nullopt;
  if (defaults == Defaults::access_table) {
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
    if (!init.search || init.search->empty()) init.search = "*";
    if (!init.hash || init.hash->empty()) init.hash = "*";
  }
  return create(std::move(init), std::string(constructor_string));
}

std::optional<Pattern> Pattern::compile(const Init& init) { return create(init, std::string()); }

bool Pattern::match_components(std::string_view protocol_v, std::string_view username_v,
                               std::string_view password_v, std::string_view hostname_v,
                               std::string_view port_v, std::string_view pathname_v,
                               std::string_view search_v, std::string_view hash_v) const {
  // Cheapest and most selective first.
  return glob_match(m_protocol, protocol_v) && glob_match(m_hostname, hostname_v) &&
         glob_match(m_port, port_v) && glob_match(m_pathname, pathname_v) &&
         glob_match(m_username, username_v) && glob_match(m_password, password_v) &&
         glob_match(m_search, search_v) && glob_match(m_hash, hash_v);
}

bool Pattern::match(const Url& u) const {
  auto port_text = u.port();
  return match_components(u.scheme(), u.username(), u.password(), u.host_view(), port_text,
                          u.path_view(), u.query() ? std::string_view(*u.query()) : std::string_view(),
                          u.fragment() ? std::string_view(*u.fragment()) : std::string_view());
}

bool Pattern::match(std::string_view input) const {
  auto u = parse(input);
  return u && match(*u);
}

bool Pattern::match(std::string_view input, std::string_view base) const {
  auto u = parse(input, base);
  return u && match(*u);
}

bool Pattern::match(const Init& input) const {
  auto r = process_init(input, InitType::url);
  if (!r) return false;
  return match_components(*r->protocol, *r->username, *r->password, *r->hostname, *r->port,
                          *r->pathname, *r->search, *r->hash);
}

}  // namespace url
