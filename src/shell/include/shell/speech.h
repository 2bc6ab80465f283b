// Speech commands: text read aloud through the speech-dispatcher client
// `spd-say`, found on the search path. Synchronous; they block the calling
// thread for the probe and stop programs (never for the speaking one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.h"

namespace zelto::shell {

// Most Unicode scalar values spoken per call.
inline constexpr size_t tts_max_chars = 400;

// Runs `which spd-say` and waits: true when it exits with status 0. A probe
// program that cannot start counts as no backend.
bool find_tts_backend();

// true or false. The first call probes; the answer is kept for the life of
// the process.
sys::Result<nlohmann::json> tts_available();

// Silences the speech program when there is one. Always null.
sys::Result<nlohmann::json> tts_stop();

// Speaks the first 400 characters of `text`, silencing what was being
// spoken first. `lang` (a language tag such as "fa-IR") gives "-l" with its
// primary subtag; `rate` 1.0 is normal speed (the dispatcher passes 1.0 when
// the page gave none). null, or "no tts backend", or the start error's text.
sys::Result<nlohmann::json> tts_speak(const std::string& text, std::optional<std::string> lang, float rate);

// The pieces of tts_speak, exposed for tests and benchmarks.

// The "-r" value: rate limited to 0.1 .. 2.0, mapped to -90 .. 100 in single
// precision, halves away from zero.
int tts_rate_arg(float rate);
// The first `max` Unicode scalar values of valid UTF-8 `text`.
std::string_view tts_cut(std::string_view text, size_t max = tts_max_chars);
// True when `text` holds nothing but Unicode white space (or nothing).
bool tts_is_blank(std::string_view text);
// The "-l" value: `lang` up to its first '-' or '_'.
std::string tts_lang_arg(std::string_view lang);

}  // namespace zelto::shell
