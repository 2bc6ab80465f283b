#include "shell/speech.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sys/sys.h"

namespace zelto::shell {
namespace {

constexpr const char* backend_program = "spd-say";

// Answer of tts_available, kept for the life of the process. Overlapping
// first calls may both probe; each stores what it found, so no lock.
std::atomic<bool> g_probed{false};
std::atomic<bool> g_available{false};

// Decodes one scalar value of valid UTF-8 at `s[i]`, advancing `i`.
char32_t next_scalar(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  len = std::min(len, s.size() - i);
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Input inherited, output and error to the null device.
constexpr sys::Streams quiet{sys::Stream::inherit, sys::Stream::null, sys::Stream::null};

// Silences whatever speech-dispatcher is saying. Best effort: neither a
// failed start nor the exit status matters to the callers.
void silence() { (void)sys::run(sys::Command({backend_program, "-C"}, sys::inherit_all)); }

}  // namespace

bool find_tts_backend() {
  // Only the exit status matters; the path it prints is not ours to show.
  sys::Command cmd({"which", backend_program}, quiet);
  auto r = sys::run(cmd);
  return r.ok() && r->exited && r->code == 0;
}

sys::Result<nlohmann::json> tts_available() {
  if (!g_probed.load(std::memory_order_relaxed)) {
    g_available.store(find_tts_backend(), std::memory_order_relaxed);
    g_probed.store(true, std::memory_order_relaxed);
  }
  return nlohmann::json(g_available.load(std::memory_order_relaxed));
}

sys::Result<nlohmann::json> tts_stop() {
  if (find_tts_backend()) silence();
  return nlohmann::json(nullptr);
}

int tts_rate_arg(float rate) {
  // JSON cannot carry NaN, but a NaN here must not reach the integer
  // conversion below (undefined behaviour): treat it as the normal speed.
  if (std::isnan(rate)) rate = 1.0f;
  const float r = std::clamp(rate, 0.1f, 2.0f);
  // Each step rounded to single precision, as the speech rate has always
  // been computed; volatile keeps the compiler from fusing the two.
  volatile float d = r - 1.0f;
  volatile float v = d * 100.0f;
  const float rounded = std::round(static_cast<float>(v));  // halves away from zero
  return std::clamp(static_cast<int32_t>(rounded), -100, 100);
}

std::string_view tts_cut(std::string_view text, size_t max) {
  size_t i = 0;
  for (size_t n = 0; n < max && i < text.size(); ++n) next_scalar(text, i);
  return text.substr(0, i);
}

bool tts_is_blank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_white_space(next_scalar(text, i))) return false;
  }
  return true;
}

std::string tts_lang_arg(std::string_view lang) {
  return std::string(lang.substr(0, std::min(lang.find('-'), lang.find('_'))));
}

sys::Result<nlohmann::json> tts_speak(const std::string& text, std::optional<std::string> lang, float rate) {
  if (!find_tts_backend()) return sys::error("no tts backend");

  // Page text arrives as JSON and so is valid UTF-8; anything else is
  // repaired first so that the cut never splits a sequence.
  std::string repaired;
  std::string_view all = text;
  if (!sys::is_valid_utf8(all)) {
    repaired = sys::utf8_lossy(all);
    all = repaired;
  }
  const std::string_view cut = tts_cut(all);
  if (tts_is_blank(cut)) return nlohmann::json(nullptr);

  // A new text replaces the one being spoken.
  silence();

  sys::Command cmd({backend_program, "-r", std::to_string(tts_rate_arg(rate))}, quiet);
  if (lang) {
    cmd.argv.push_back("-l");
    cmd.argv.push_back(tts_lang_arg(*lang));
  }
  // "--" ends the options, so a text that begins with "-" is spoken.
  cmd.argv.push_back("--");
  cmd.argv.emplace_back(cut);
  for (const auto& a : cmd.argv) {
    if (a.find('\0') != std::string::npos) return sys::error("nul byte found in provided data");
  }
  auto started = sys::spawn_detached(cmd);
  if (!started) return sys::error(started.error());
  return nlohmann::json(nullptr);
}

}  // namespace zelto::shell
