// The certificates that connections verify against, parsed once per process
// for each distinct set of extra certificates and handed to every new TLS
// connection, instead of the library parsing its whole bundle for each one.
#pragma once

#include <curl/curl.h>

#include <string>

namespace http::detail {

class Trust;

// The shared trust for `extra_ca_pem`: the library's default bundle and
// folder plus these certificates, parsed by the first connection that uses
// them. Any thread; never freed.
Trust& trust_for(const std::string& extra_ca_pem);

// Points `h` at `trust` for its next transfer: the library loads no
// certificates of its own and each new connection gets these. Error: the
// library cannot hand its TLS set-up to the caller (not built on OpenSSL).
CURLcode use_trust(CURL* h, Trust& trust);

}  // namespace http::detail
