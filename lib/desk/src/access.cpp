/*
 * Turns access rules into two maps from full command name to admission entries, one allowed and
 * one denied, and checks calls against them. For each rule, resolve expands the granted
 * identifiers into command names, compiles the rule's labels and origins into entries, and appends
 * those entries under each name. The first error abandons the whole table, so a partly resolved
 * one is never returned. The check itself only looks up the exact command name and tests its
 * entries against label and page.
 */
#include "desk/access.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace desk {

std::string PermissionManifest::full_command_name(std::string_view command) const {
  // With plugin "window", command "set_title" becomes "plugin:window|set_title". The tables are
  // keyed by this text, so it must equal the name a page calls.
  if (plugin.empty()) return std::string(command);
  std::string s = "plugin:";
  s.append(plugin).append("|").append(command);
  return s;
}

LabelGlob::LabelGlob(std::string pattern) : m_source(std::move(pattern)) {}

// Greedy match with one backtrack point: on a mismatch, the last "*" takes
// one more character. Linear in practice, O(n*m) at worst.
bool LabelGlob::match(std::string_view label) const {
  // Example: "a*bc" on "abbc" first tries the star as empty, fails at "c" against the second "b",
  // then retries with the star holding one "b" and matches.
  const std::string& p = m_source;
  size_t pi = 0, li = 0;
  size_t star = std::string::npos, star_li = 0;
  while (li < label.size()) {
    // Tested before the literal comparison, so a "*" in the pattern stays a wildcard even where
    // the label itself has a "*".
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_li = li;
    } else if (pi < p.size() && p[pi] == label[li]) {
      ++pi;
      ++li;
    } else if (star != std::string::npos) {
      pi = star + 1;
      li = ++star_li;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern text left over after trailing stars means no match; an empty pattern therefore matches
  // only an empty label.
  return pi == p.size();
}

OriginContext OriginContext::local() { return OriginContext(); }

sys::Result<OriginContext> OriginContext::remote(std::string_view pattern_source) {
  auto p = url::Pattern::compile(pattern_source);
  // Must return here: an OriginContext without a pattern means local, so a failed compile may not
  // fall through to one.
  if (!p) return sys::error("URL pattern \"" + std::string(pattern_source) + "\" does not compile");
  OriginContext o;
  o.m_pattern = std::make_shared<const url::Pattern>(std::move(*p));
  return o;
}

std::string_view OriginContext::source() const { return m_pattern ? std::string_view(m_pattern->source()) : ""; }

bool OriginContext::matches(const PageOrigin& page) const {
  if (!m_pattern) return page.local;
  // A local page never satisfies a remote pattern, even if its address would match; a page whose
  // address did not parse matches no pattern either.
  return !page.local && page.url && m_pattern->match(*page.url);
}

bool AdmissionEntry::matches(std::string_view label, const PageOrigin& page) const {
  auto any = [label](const std::vector<LabelGlob>& globs) {
    return std::any_of(globs.begin(), globs.end(), [label](const LabelGlob& g) { return g.match(label); });
  };
  // One matching glob from either list is enough. With both lists empty the entry matches no
  // window.
  return (any(window_labels) || any(webview_labels)) && origin.matches(page);
}

namespace {

// Expands granted identifiers into full command names, following sets
// across manifests. Each permission or set is taken once, which also ends
// any cycle between sets.
class Expander {
 public:
  Expander(const std::vector<PermissionManifest>& manifests, const std::string& own) : m_own(own) {
    // The keys are views into the manifests' names, so the manifests must outlive the expander and
    // stay unmoved. On a duplicate name the first manifest wins.
    for (const auto& m : manifests) m_by_name.emplace(m.name, &m);
  }

  sys::Result<void> grant(std::string_view id, const PermissionManifest* context) {
    std::string_view manifest_name = context ? std::string_view(context->name) : std::string_view(m_own);
    std::string_view item = id;
    // Splits at the last colon because manifest names may contain one: "core:app:allow-version"
    // gives manifest "core:app" and item "allow-version". A bare identifier keeps the manifest of
    // the set that lists it, or the application's own at top level.
    if (auto colon = id.rfind(':'); colon != std::string_view::npos) {
      manifest_name = id.substr(0, colon);
      item = id.substr(colon + 1);
    }
    auto mit = m_by_name.find(manifest_name);
    if (mit == m_by_name.end()) return sys::error("permission \"" + std::string(id) + "\" names an unknown manifest");
    const PermissionManifest& m = *mit->second;
    // The key uses the resolved manifest name, so bare and qualified spellings of one item count
    // as the same. Marked before recursing, or a set that reaches itself would never end.
    if (!m_seen.insert(std::string(manifest_name) + ":" + std::string(item)).second) return sys::Result<void>();

    if (m.default_set && item == m.default_set->identifier) {
      for (const auto& sub : m.default_set->permissions)
        if (auto r = grant(sub, &m); !r) return r;
      return sys::Result<void>();
    }
    auto pit = m.permissions.find(item);
    if (pit == m.permissions.end())
      return sys::error("unknown permission \"" + std::string(id) + "\" in manifest \"" + m.name + "\"");
    for (const auto& c : pit->second.allowed) allowed.insert(m.full_command_name(c));
    for (const auto& c : pit->second.denied) denied.insert(m.full_command_name(c));
    return sys::Result<void>();
  }

  std::set<std::string> allowed, denied;

 private:
  std::string m_own;
  std::unordered_map<std::string_view, const PermissionManifest*> m_by_name;
  std::set<std::string> m_seen;
};

sys::Result<std::vector<AdmissionEntry>> compile_entries(const AccessRule& rule) {
  std::vector<LabelGlob> windows, webviews;
  for (const auto& w : rule.windows) windows.emplace_back(w);
  for (const auto& w : rule.webviews) webviews.emplace_back(w);
  std::vector<AdmissionEntry> out;
  // One entry per origin, each with its own copy of the label globs. A rule with neither local nor
  // remote origins yields no entries and so admits nothing.
  if (rule.local) out.push_back({OriginContext::local(), windows, webviews});
  for (const auto& r : rule.remote) {
    auto o = OriginContext::remote(r);
    if (!o) return sys::error(o.error());
    out.push_back({std::move(*o), windows, webviews});
  }
  return out;
}

bool any_matches(const std::vector<AdmissionEntry>& entries, std::string_view label, const PageOrigin& page) {
  for (const auto& e : entries)
    if (e.matches(label, page)) return true;
  return false;
}

}  // namespace

sys::Result<AccessTable> AccessTable::resolve(std::vector<PermissionManifest> framework,
                                              PermissionManifest own_manifest, const std::vector<AccessRule>& rules) {
  AccessTable t;
  t.m_manifests = std::move(framework);
  t.m_manifests.push_back(std::move(own_manifest));
  // Taken after the last push_back, since growing the vector could move the manifests and leave
  // this reference dangling.
  const std::string& own = t.m_manifests.back().name;

  for (const auto& rule : rules) {
    // A fresh expander for each rule: a shared one would skip permissions an earlier rule had
    // already taken, and this rule's windows would not get them.
    Expander x(t.m_manifests, own);
    for (const auto& id : rule.permissions)
      if (auto r = x.grant(id, nullptr); !r) return sys::error(r.error());
    auto entries = compile_entries(rule);
    if (!entries) return sys::error(entries.error());
    for (const auto& c : x.allowed) {
      // Appends, so that several rules naming one command add up.
      auto& v = t.m_allowed[c];
      v.insert(v.end(), entries->begin(), entries->end());
    }
    for (const auto& c : x.denied) {
      auto& v = t.m_denied[c];
      v.insert(v.end(), entries->begin(), entries->end());
    }
  }
  return t;
}

bool AccessTable::admits(std::string_view command, std::string_view window_label, const PageOrigin& page) const {
  if (command == channel_data_fetch_command) return true;
  // Denied entries are tested first and come from all rules, so one rule's denial overrides
  // another's grant, but only for the windows and pages it matches.
  if (auto d = m_denied.find(command); d != m_denied.end() && any_matches(d->second, window_label, page)) return false;
  auto a = m_allowed.find(command);
  return a != m_allowed.end() && any_matches(a->second, window_label, page);
}

AccessTable::Figures AccessTable::figures() const {
  Figures f;
  f.commands = m_allowed.size();
  for (const EntryMap* map : {&m_allowed, &m_denied})
    for (const auto& [name, entries] : *map)
      for (const auto& e : entries) {
        // Counted per command: a rule with three allowed commands, two window globs, local pages
        // and one remote pattern adds 6 entries, 12 label patterns and 3 URL patterns.
        ++f.entries;
        f.label_patterns += e.window_labels.size() + e.webview_labels.size();
        f.url_patterns += e.origin.is_local() ? 0 : 1;
      }
  f.manifests = m_manifests.size();
  for (const auto& m : m_manifests) f.permissions += m.permissions.size();
  return f;
}

static std::string kebab(std::string_view prefix, std::string_view command) {
  std::string s(prefix);
  for (char c : command) s.push_back(c == '_' ? '-' : c);
  return s;
}

std::string allow_permission_id(std::string_view command) { return kebab("allow-", command); }
std::string deny_permission_id(std::string_view command) { return kebab("deny-", command); }

}  // namespace desk
