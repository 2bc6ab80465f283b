// The access table: which window labels and page origins may call which
// commands through the invoke bridge. Data types, the resolution of access
// rules over permission manifests, and the per-call check.
//
// Built once (any thread), read-only afterwards: every const member may be
// called from any thread at the same time.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"
#include "url/url.h"

namespace desk {

// The framework's own channel-data fetch: internal traffic that the check
// lets through unconditionally.
inline constexpr std::string_view channel_data_fetch_command = "plugin:__internal|fetch_channel_data";

// One permission of a manifest.
struct CommandPermission {
  std::string identifier;            // unique within its manifest
  std::vector<std::string> allowed;  // command names, as the manifest knows them
  std::vector<std::string> denied;
};

// A named set of permission identifiers: bare ones of the same manifest, or
// "MANIFEST:ITEM" for another manifest's permission or set.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// The permissions of one component.
struct PermissionManifest {
  std::string name;    // "core", "core:window", or the application's own name
  std::string plugin;  // commands are called "plugin:" + plugin + "|" + command; empty: called bare
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::optional<PermissionSet> default_set;  // identifier "default"

  // The name a page calls `command` of this manifest by.
  std::string full_command_name(std::string_view command) const;
};

// A shell-style glob over a whole label, case-sensitive. "*" matches any run
// of characters (the empty run included); every other character matches
// itself.
class LabelGlob {
 public:
  explicit LabelGlob(std::string pattern);
  bool match(std::string_view label) const;
  const std::string& source() const { return m_source; }

 private:
  std::string m_source;
};

// The page a call comes from, as the bridge sees it.
struct PageOrigin {
  bool local = false;             // served from the application's own scheme
  const url::Url* url = nullptr;  // the page's address; nullptr when it did not parse
};

// Where a page must come from: the application's own scheme, or a page whose
// address matches a URL pattern. Copies share the compiled pattern.
class OriginContext {
 public:
  static OriginContext local();
  // Error when the pattern does not compile.
  static sys::Result<OriginContext> remote(std::string_view pattern_source);

  bool is_local() const { return !m_pattern; }
  const url::Pattern* pattern() const { return m_pattern.get(); }  // nullptr for local
  std::string_view source() const;                                 // "" for local
  bool matches(const PageOrigin& page) const;

 private:
  std::shared_ptr<const url::Pattern> m_pattern;
};

struct AdmissionEntry {
  OriginContext origin;
  std::vector<LabelGlob> window_labels;
  // A window holds one web view, labelled as the window, so these are matched
  // against the window's label too.
  std::vector<LabelGlob> webview_labels;

  bool matches(std::string_view label, const PageOrigin& page) const;
};

// One access rule, as written before resolution.
struct AccessRule {
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  bool local = false;                 // admits the application's own pages
  std::vector<std::string> remote;    // URL pattern constructor strings
  // Granted identifiers: bare ones name the application's own manifest;
  // "MANIFEST:ITEM" any other ("core:default", "core:app:allow-version").
  std::vector<std::string> permissions;
};

class AccessTable {
 public:
  using EntryMap = std::map<std::string, std::vector<AdmissionEntry>, std::less<>>;

  // Resolves `rules` over the framework's manifests and the application's own
  // (named by own_manifest.name). Error on an unknown identifier or a label
  // or URL pattern that does not compile; the text names it.
  static sys::Result<AccessTable> resolve(std::vector<PermissionManifest> framework, PermissionManifest own_manifest,
                                          const std::vector<AccessRule>& rules);

  // The per-call check: a command is admitted when no denied entry and at
  // least one allowed entry matches the window label and the page.
  bool admits(std::string_view command, std::string_view window_label, const PageOrigin& page) const;

  const EntryMap& allowed() const { return m_allowed; }
  const EntryMap& denied() const { return m_denied; }
  // The framework's manifests followed by the application's own.
  const std::vector<PermissionManifest>& manifests() const { return m_manifests; }

  struct Figures {
    size_t commands = 0;        // commands with allowed entries
    size_t entries = 0;         // allowed and denied entries
    size_t label_patterns = 0;  // compiled label globs over all entries
    size_t url_patterns = 0;    // compiled URL patterns over all entries
    size_t manifests = 0;
    size_t permissions = 0;  // over all manifests
  };
  Figures figures() const;

 private:
  EntryMap m_allowed;
  EntryMap m_denied;
  std::vector<PermissionManifest> m_manifests;
};

// The framework's built-in manifests: "core" (no permissions; its default set
// lists the plugins' default sets) and one per plugin (app, event, image,
// menu, path, resources, tray, webview, window) with an allow and a deny
// permission per command and a default set of allow permissions.
std::vector<PermissionManifest> builtin_manifests();

// "allow-" / "deny-" + the command with every "_" written "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

}  // namespace desk
