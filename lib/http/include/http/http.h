// Blocking HTTPS client over libcurl (OpenSSL). Certificate and host-name
// checks stay on, TLS 1.2 is the floor, redirects are never followed and the
// kept response body is bounded. No curl types here.
//
// A Client is used by one thread at a time; distinct clients may be used from
// any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"

namespace http {

struct Options {
  std::string user_agent;        // empty: no User-Agent header
  long connect_timeout_ms = 0;   // 0: the library's default
  long total_timeout_ms = 0;     // whole request: send, wait, read body; 0: none
  size_t max_body = 256 * 1024;  // a larger body is not kept (BodyState::too_large)
  std::string proxy;             // "HOST:PORT" of an HTTP (CONNECT) proxy; empty: none
  std::string extra_ca_pem;      // PEM certificates trusted besides the system store
};

struct Header {
  std::string name;
  std::string value;
  // Kept out of any diagnostics (credentials).
  bool sensitive = false;
};

// Why no status line came back.
enum class ErrorKind : uint8_t {
  none,             // a status arrived
  invalid_request,  // the request could not be built (bad header value, bad URL)
  connect,          // DNS, refused connection, proxy failure
  tls,              // handshake or certificate check failed
  timeout,          // no complete response head within the time-outs
  transfer,         // the connection broke or the reply was not HTTP
};

enum class BodyState : uint8_t {
  complete,   // `body` holds the whole body
  not_read,   // the body was dropped unread (non-2xx status, or asked so)
  timed_out,  // the time-out ran out while the body arrived
  too_large,  // the body exceeded Options::max_body; what came is dropped
  broken,     // the connection failed while the body arrived
};

enum class ReadBody : uint8_t { if_success, never };

struct Reply {
  ErrorKind error = ErrorKind::none;
  std::string error_text;  // a short description when `error` is not none
  long status = 0;
  BodyState body_state = BodyState::not_read;
  std::string body;

  bool has_status() const { return error == ErrorKind::none; }
};

class Client {
 public:
  // Error: the client could not be set up.
  static sys::Result<Client> create(Options options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // POSTs `body` to `url` with `headers`. A body is read only for a 2xx
  // status and `read` == if_success.
  Reply post(const std::string& url, const std::vector<Header>& headers, std::string_view body,
             ReadBody read = ReadBody::if_success);

  const Options& options() const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m;
};

}  // namespace http
