// URL Pattern syntax: the tokenizer, the pattern-string parser and writer
// for literal text and "*", and the constructor-string parser.
#include <algorithm>

#include "encode.h"
#include "pattern_internal.h"

namespace url::pattern_detail {

using detail::is_ascii_alpha;
using detail::is_ascii_digit;

namespace {

// Reads URL Pattern strings at two levels. For one component, compile_component tokenizes
// strictly, parses the tokens into encoded parts, and derives from them both the segments that
// glob_match runs and a normalized pattern string. For a whole constructor string,
// parse_constructor_string tokenizes leniently and ConstructorParser walks the tokens to cut the
// input into component texts, which it returns uncompiled. The levels meet at the protocol, which
// is compiled during that walk because the way the rest is split depends on whether it can match a
// special scheme.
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

// index points at the start of the token including its marker, while value leaves out the
// backslash of an escape, the ":" of a name and the parentheses of a regexp. value is a view, so
// the input must outlive the tokens.
struct Token {
  TokenType type;
  size_t index;  // byte offset in the input
  std::string_view value;
};

enum class Policy { strict, lenient };

// Looks at the lead byte alone, so callers clamp the result to the bytes left, which keeps a
// sequence cut off at the end inside the input.
size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Bytes from 0x80 up count as name characters, so the bytewise scan in tokenize never splits a
// multi-byte code point inside a name.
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
        // Steps over an escaped character, so "\)" does not close the group. A trailing backslash
        // moves j past the end, which stops the loop with depth still above zero.
        if (input[j] == '\\') ++j;
        else if (input[j] == '(') ++depth;
        else if (input[j] == ')') --depth;
        ++j;
      }
      // Either the group never closed or it is "()": with nothing inside, j stops at i + 2. Only
      // the "(" is consumed as the error, so a lenient scan reads what follows as ordinary tokens.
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
  // The end token is always last. take relies on it to stay in range, and safe_token returns it
  // for an index past the end.
  tokens.push_back({TokenType::end, input.size(), {}});
  return tokens;
}

// Both texts are stored already encoded. A fixed part may hold an empty value if its encoder
// returned one, so later steps test for that.
struct Part {
  bool wildcard;
  std::string value;   // fixed text
  std::string prefix;  // wildcard's prefix
};

// parse a pattern string, for literal text and "*" only.
std::optional<std::vector<Part>> parse_pattern_string(std::string_view input, char prefix_code_point,
                                                      Canonicalizer encode) {
  auto tokens = tokenize(input, Policy::strict);
  if (!tokens) return std::nullopt;
  std::vector<Part> parts;
  std::string pending;
  size_t index = 0;
  // Consumes the current token only if it has the wanted type, and otherwise leaves it for the
  // next attempt.
  auto take = [&](TokenType type) -> const Token* {
    if ((*tokens)[index].type != type) return nullptr;
    return &(*tokens)[index++];
  };
  // Encodes the whole run of literal text at once, since some encoders need the context: a
  // pathname "/a/../b" becomes "/b" only when its dots and slashes are seen together.
  auto flush = [&]() -> bool {
    if (pending.empty()) return true;
    auto encoded = encode(pending);
    pending.clear();
    if (!encoded) return false;
    parts.push_back({false, std::move(*encoded), {}});
    return true;
  };
  for (;;) {
    // A character is held back until the next token is known, because it may turn out to be the
    // prefix of a wildcard.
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
    if (!previous || !previous->wildcard || grouping || !part.prefix.empty()) out.push_back('*');
    else out += "(.*)";
    if (grouping) out.push_back('}');
  }
  return out;
}

// Flattens parts for matching: a wildcard's prefix becomes plain text, and neighbouring literals
// merge, so "/foo" followed by a wildcard with prefix "/" gives "/foo/" and "*". Empty text is
// dropped, so no two neighbouring segments are of the same kind.
std::vector<Pattern::Segment> to_segments(const std::vector<Part>& parts) {
  std::vector<Pattern::Segment> segs;
  auto literal = [&](const std::string& text) {
    if (text.empty()) return;
    if (!segs.empty() && !segs.back().wildcard) segs.back().text += text;
    else segs.push_back({false, text});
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

}  // namespace

// Escapes the characters that have a meaning in pattern syntax, so "a+b" is written "a\+b" and
// reads back as the same text.
std::string escape_pattern_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A compiled component matched against a whole component value. Literals
// and "*" only, so the leftmost place for each literal is always right.
bool glob_match(const std::vector<Pattern::Segment>& segs, std::string_view s) {
  // No segments stands for the empty pattern, which matches only an empty value. It also keeps
  // segs[0] below valid.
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
    // The length test stops the last literal from reusing characters the first one took: "ab*bc"
    // must not match "abc", where only one character is left for "bc".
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
    // The search starts after the previous match and stops before the text reserved for the last
    // literal, so matches stay in order and never overlap.
    size_t at = s.substr(0, end).find(segs[i].text, begin);
    if (at == std::string_view::npos) return false;
    begin = at + segs[i].text.size();
  }
  return any_wildcard || begin == end;
}

// compile a component
std::optional<Compiled> compile_component(std::string_view input, Canonicalizer encode, char prefix_code_point) {
  auto parts = parse_pattern_string(input, prefix_code_point, encode);
  if (!parts) return std::nullopt;
  return Compiled{to_segments(*parts), generate_pattern_string(*parts, prefix_code_point)};
}

// Asks whether the protocol pattern could match at least one special scheme, so "http*" and "*"
// count while an empty protocol does not.
bool matches_special_scheme(const std::vector<Pattern::Segment>& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (glob_match(protocol, scheme)) return true;
  return false;
}

// init, authority and done store no text. The first two mean that the parser has not yet found out
// which component it is in; it scans ahead for a deciding delimiter and then rewinds.
enum class CState { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

namespace {

struct ConstructorParser {
  std::string_view input;
  std::vector<Token> tokens;
  Pattern::Init result;
  size_t component_start = 0;
  size_t token_index = 0;
  // How far run moves after handling a token. run sets it to 1 for each token, and change_state
  // and rewind set it to 0 because they have already placed token_index.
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
    return t.type == TokenType::char_ || t.type == TokenType::escaped_char || t.type == TokenType::invalid_char;
  }

  bool is_search_prefix() const {
    if (non_special_pattern_char(token_index, '?')) return true;
    if (tokens[token_index].value != "?") return false;
    if (token_index == 0) return true;
    TokenType prev = safe_token(token_index - 1).type;
    return !(prev == TokenType::name || prev == TokenType::regexp || prev == TokenType::close ||
             prev == TokenType::asterisk);
  }

  // Copies the raw input from the start of the component up to, but not including, the current
  // token, so escapes and braces stay as written for later compilation.
  std::string make_component_string() const {
    size_t start = safe_token(component_start).index;
    size_t end = tokens[token_index].index;
    return std::string(input.substr(start, end - start));
  }

  std::optional<std::string>* slot(CState s) {
    switch (s) {
      case CState::protocol:
        return &result.protocol;
      case CState::username:
        return &result.username;
      case CState::password:
        return &result.password;
      case CState::hostname:
        return &result.hostname;
      case CState::port:
        return &result.port;
      case CState::pathname:
        return &result.pathname;
      case CState::search:
        return &result.search;
      case CState::hash:
        return &result.hash;
      default:
        return nullptr;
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
          (new_state == CState::port || new_state == CState::pathname || new_state == CState::search ||
           new_state == CState::hash) &&
          !result.hostname)
        result.hostname = "";
      if (before({CState::protocol, CState::authority, CState::username, CState::password, CState::hostname,
                  CState::port}) &&
          (new_state == CState::search || new_state == CState::hash) && !result.pathname)
        result.pathname = protocol_matches_special ? "/" : "";
      if (before({CState::protocol, CState::authority, CState::username, CState::password, CState::hostname,
                  CState::port, CState::pathname}) &&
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
    // The protocol must compile here, or the whole constructor string fails;
    // "http{s}?://example.com" is rejected because groups do not compile.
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
        // The end was reached without a protocol, so the string is relative. Parsing restarts at
        // the first token, which decides between hash, search and pathname.
        if (state == CState::init) {
          rewind();
          if (non_special_pattern_char(token_index, '#')) change_state(CState::hash, 1);
          else if (is_search_prefix()) change_state(CState::search, 1);
          else change_state(CState::pathname, 0);
          token_index += token_increment;
          continue;
        }
        // No "@" or other delimiter followed, so the text was a hostname all along and is scanned
        // again as one.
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
      // Delimiters inside braces are skipped, so a "/" or "#" in a group does not end the
      // component.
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
          // A ":" shows that the string has a protocol. The scan goes back to the start and meets
          // the same ":" again in the protocol state, which then cuts the text there.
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
            if (non_special_pattern_char(token_index + 1, '/') && non_special_pattern_char(token_index + 2, '/')) {
              next = CState::authority;
              skip = 3;
            } else if (protocol_matches_special) {
              next = CState::authority;
            }
            change_state(next, skip);
          }
          break;
        case CState::authority:
          // An "@" before any "/", "?" or "#" means that the text began with a username, so it is
          // read again from its start.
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
          if (non_special_pattern_char(token_index, ':')) change_state(CState::password, 1);
          else if (non_special_pattern_char(token_index, '@')) change_state(CState::hostname, 1);
          break;
        case CState::password:
          if (non_special_pattern_char(token_index, '@')) change_state(CState::hostname, 1);
          break;
        case CState::hostname:
          if (non_special_pattern_char(token_index, '[')) ++ipv6_bracket_depth;
          else if (non_special_pattern_char(token_index, ']')) --ipv6_bracket_depth;
          else if (non_special_pattern_char(token_index, ':') && ipv6_bracket_depth == 0) change_state(CState::port, 1);
          else if (non_special_pattern_char(token_index, '/')) change_state(CState::pathname, 0);
          else if (is_search_prefix()) change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#')) change_state(CState::hash, 1);
          break;
        case CState::port:
          if (non_special_pattern_char(token_index, '/')) change_state(CState::pathname, 0);
          else if (is_search_prefix()) change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#')) change_state(CState::hash, 1);
          break;
        case CState::pathname:
          if (is_search_prefix()) change_state(CState::search, 1);
          else if (non_special_pattern_char(token_index, '#')) change_state(CState::hash, 1);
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

}  // namespace

std::optional<Pattern::Init> parse_constructor_string(std::string_view input) {
  ConstructorParser parser;
  parser.input = input;
  // The tokens are views into input, but the results are copied strings, so the returned Init does
  // not depend on input. Lenient tokenizing does not fail, which leaves a protocol that does not
  // compile as the way to get nullopt.
  auto tokens = tokenize(input, Policy::lenient);
  if (!tokens) return std::nullopt;
  parser.tokens = std::move(*tokens);
  if (!parser.run()) return std::nullopt;
  return std::move(parser.result);
}

}  // namespace url::pattern_detail
