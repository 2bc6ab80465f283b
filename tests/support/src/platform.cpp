/*
 * Starts the test platform as a child process, learns its addresses from the info file it writes,
 * and talks to its control port through libcurl. The constructor returns only once that file
 * exists and is read, so a built object is ready for control requests; otherwise it throws.
 */
#include "test_support/platform.h"

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "test_support/files.h"

#ifndef ZELTO_PLATFORM_PY
#error "ZELTO_PLATFORM_PY must name the test platform's program"
#endif

namespace test_support {

// Plain HTTP on loopback, for the platform's control port.
std::string control_http(const std::string& url, const std::string* post_body) {
  CURL* h = curl_easy_init();
  std::string out;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Loopback calls must not go through a proxy named in the environment; the star covers every
  // host.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
      });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_slist* hdrs = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
  if (post_body) {
    // libcurl keeps only the pointer, so the body has to live until the transfer ends. Without a
    // body the request is a GET.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("control request failed: ") + curl_easy_strerror(rc));
  return out;
}

// m_dir is declared before m_child, so the folder exists when the arguments are built and outlives
// the child on destruction.
Platform::Platform()
    : m_child({"/usr/bin/python3", ZELTO_PLATFORM_PY, "--dir", m_dir.sub("p"), "--info-file", m_dir.sub("info")}) {
  const std::string info = m_dir.sub("info");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The platform renames its info file into place once it serves.
  while (::access(info.c_str(), F_OK) != 0) {
    int st = 0;
    // A child that has already ended is noticed at once instead of after the 30 seconds.
    if (waitpid(m_child.pid(), &st, WNOHANG) == m_child.pid()) throw std::runtime_error("platform exited");
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("platform did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto j = nlohmann::json::parse(read_file(info));
  m_proxy = j["proxy"];
  m_ca = j["ca"];
  m_control = "http://" + j["control"].get<std::string>();
}

}  // namespace test_support
