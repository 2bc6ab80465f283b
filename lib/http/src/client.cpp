/*
 * Sends HTTPS POST requests one at a time over a reused curl handle and sorts each outcome into a
 * Reply. Client::create prepares the handle and the shared certificates; post resets the handle,
 * sets the options anew and runs the transfer, while header_cb and write_cb fill a Transfer on its
 * stack. The callbacks may stop a transfer on purpose, so post looks at their flags before curl's
 * result code. A failure before the final response head is an error; after it, the reply has a
 * status and a body state.
 */
#include <curl/curl.h>

#include <cstdio>
#include <mutex>

#include "http/http.h"
#include "trust.h"

namespace http {
namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using curl_ptr = std::unique_ptr<CURL, CurlDeleter>;
using slist_ptr = std::unique_ptr<curl_slist, SlistDeleter>;

bool global_init() {
  static std::once_flag once;
  // The result of the one attempt is kept, so a failed set-up is reported to later callers too and
  // not tried again.
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc == CURLE_OK;
}

// A field value may hold any byte but the control characters; horizontal
// tab is the one allowed among them.
bool header_text_ok(std::string_view s) {
  // Unsigned, since bytes from 0x80 up could be negative as plain char and fail the test below
  // 0x20. Carriage return and line feed are refused: they would end the field and begin another.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool header_name_ok(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // Leaves printable ASCII without space and colon: "X-Id" passes, "X Id" and "X:Id" do not.
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  return true;
}

// Used when no final response head arrived, so a time-out here means the head never completed.
// Codes not listed count as transfer failures.
ErrorKind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return ErrorKind::invalid_request;
    default:
      return ErrorKind::transfer;
  }
}

// Per-request state shared with the callbacks.
struct Transfer {
  CURL* h = nullptr;
  ReadBody read = ReadBody::if_success;
  size_t max_body = 0;
  bool head_done = false;
  // Set when header_cb ends the transfer itself, which curl reports as a write error just like a
  // real one.
  bool dropped_by_us = false;
  bool too_large = false;
  long status = 0;
  std::string body;
};

// curl hands over one header line per call, and a blank line closes a head. With a 100 head
// followed by a 200 head, the first blank line is passed over and the second records status 200.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line != "\r\n" && line != "\n") return len;
  // End of one response head. Interim (1xx) heads are followed by another.
  long code = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return len;
  t->head_done = true;
  t->status = code;
  if (t->read == ReadBody::never || code < 200 || code > 299) {
    t->dropped_by_us = true;
    return 0;  // stop here: the body is not wanted
  }
  return len;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  // Tested before appending, so the kept body never exceeds the limit. With a limit of 262144 and
  // 262000 bytes held, 144 more fit exactly; 145 drop the whole body and stop the transfer.
  if (t->body.size() + len > t->max_body) {
    t->too_large = true;
    t->body.clear();
    return 0;
  }
  t->body.append(data, len);
  return len;
}

}  // namespace

struct Client::Impl {
  Options options;
  detail::Trust* trust = nullptr;  // the system's certificates + the extra CA, shared
  curl_ptr handle;
};

sys::Result<Client> Client::create(Options options) {
  if (!global_init()) return sys::error("the HTTP library could not be initialised");
  auto impl = std::make_unique<Impl>();
  impl->handle.reset(curl_easy_init());
  if (!impl->handle) return sys::error("the HTTP library could not be initialised");
  // Must come before `options` is moved from below. The Trust is not owned here.
  impl->trust = &detail::trust_for(options.extra_ca_pem);
  // Applied here to find out early whether curl accepts the certificate callback; post applies it
  // again after its reset.
  if (detail::use_trust(impl->handle.get(), *impl->trust) != CURLE_OK)
    return sys::error("the HTTP library cannot take the shared certificates");
  impl->options = std::move(options);
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
// Defaulted in this file because Impl is complete only here. A moved-from client has no Impl and
// may only be assigned to or destroyed.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

const Options& Client::options() const { return m->options; }

Reply Client::post(const std::string& url, const std::vector<Header>& headers, std::string_view body, ReadBody read) {
  Reply reply;
  auto fail = [&](ErrorKind k, std::string text) {
    reply.error = k;
    reply.error_text = std::move(text);
    return reply;
  };

  slist_ptr list;
  auto add = [&](const std::string& line) {
    // On failure curl leaves the old list intact, and `list` still frees it. On success it returns
    // the head, usually the same pointer, so ownership is released first; a plain reset would free
    // the list just extended.
    curl_slist* l = curl_slist_append(list.get(), line.c_str());
    if (!l) return false;
    list.release();
    list.reset(l);
    return true;
  };
  for (const auto& hd : headers) {
    if (!header_name_ok(hd.name) || !header_text_ok(hd.value)) {
      // Never echo a sensitive value, not even in the error text.
      return fail(ErrorKind::invalid_request, "invalid value for header " + hd.name);
    }
    if (!add(hd.name + ": " + hd.value)) return fail(ErrorKind::invalid_request, "out of memory");
  }
  // No "Expect: 100-continue" round trip for larger bodies.
  if (!add("Expect:")) return fail(ErrorKind::invalid_request, "out of memory");
  if (!header_text_ok(m->options.user_agent)) return fail(ErrorKind::invalid_request, "invalid user agent");

  CURL* h = m->handle.get();
  // The reset also clears the options, including the certificate callback, so all of them are set
  // again below.
  curl_easy_reset(h);  // keeps the connection cache
  Transfer t;
  t.h = h;
  t.read = read;
  t.max_body = m->options.max_body;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Keeps curl from using signals for time-outs, which would not work with clients on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // The size is given because a string_view need not end in a zero byte and may contain some. curl
  // does not copy the body, which has to stay valid until the transfer returns.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (!m->options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, m->options.user_agent.c_str());
  if (m->options.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, m->options.connect_timeout_ms);
  if (m->options.total_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, m->options.total_timeout_ms);
  if (!m->options.proxy.empty()) {
    const std::string proxy = "http://" + m->options.proxy;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // copied by the library
    curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // Keeps the proxy's answer to CONNECT away from header_cb, which could take its blank line for
    // the end of the server's head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }
  detail::use_trust(h, *m->trust);

  const CURLcode rc = curl_easy_perform(h);
  // The header list must outlive the transfer; detach it from the handle now.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  if (!t.head_done) {
    std::string text = curl_easy_strerror(rc);
    // The buffer starts zeroed, so text in it is curl's detail on this failure.
    if (errbuf[0]) text += std::string(": ") + errbuf;
    return fail(kind_of(rc), std::move(text));
  }
  reply.status = t.status;
  // Both flags are tested before `rc`, which is a write error in either case and would end up as
  // broken. A 404 thus gives status 404 with not_read.
  if (t.dropped_by_us) {
    reply.body_state = BodyState::not_read;
  } else if (t.too_large) {
    reply.body_state = BodyState::too_large;
  } else if (rc == CURLE_OK) {
    reply.body_state = BodyState::complete;
    reply.body = std::move(t.body);
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    // The head had arrived, so this is not an error: the status stands and the partial body is
    // left out.
    reply.body_state = BodyState::timed_out;
  } else {
    reply.body_state = BodyState::broken;
  }
  return reply;
}

}  // namespace http
