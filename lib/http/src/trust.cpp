#include "trust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace http::detail {

class Trust {
 public:
  explicit Trust(std::string extra) : m_extra(std::move(extra)) {}

  // Adds the anchors to a new connection's own store, where the library
  // sets its verification flags as it does for certificates it loads. The
  // first connection parses them; one made meanwhile waits for that parse.
  CURLcode install(SSL_CTX* ctx) {
    std::call_once(m_once, [this] { parse(); });
    if (m_certs.empty() && m_crls.empty()) return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (!store) return CURLE_OUT_OF_MEMORY;
    for (X509* x : m_certs)
      if (!X509_STORE_add_cert(store, x)) return CURLE_SSL_CACERT_BADFILE;
    for (X509_CRL* c : m_crls)
      if (!X509_STORE_add_crl(store, c)) return CURLE_SSL_CACERT_BADFILE;
    // As the library does with its default folder: looked up lazily, and a
    // failure to add it only matters when nothing was given besides.
    if (!m_dir.empty() && !X509_STORE_load_path(store, m_dir.c_str()) && m_extra.empty())
      return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
  }

  const std::string& extra() const { return m_extra; }

 private:
  // The library's default bundle, then the extra certificates, read as one
  // PEM text the way the library reads a certificate blob.
  void parse() {
    std::string text;
    if (CURL* h = curl_easy_init()) {
      char* file = nullptr;
      char* dir = nullptr;
      if (curl_easy_getinfo(h, CURLINFO_CAINFO, &file) == CURLE_OK && file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
      }
      if (curl_easy_getinfo(h, CURLINFO_CAPATH, &dir) == CURLE_OK && dir) m_dir = dir;
      curl_easy_cleanup(h);
    }
    if (!m_extra.empty()) {
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += m_extra;
    }
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  &BIO_free);
    if (!bio) return;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (!infos) return;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 && X509_up_ref(info->x509)) m_certs.push_back(info->x509);
      if (info->crl && X509_CRL_up_ref(info->crl)) m_crls.push_back(info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }

  const std::string m_extra;
  std::once_flag m_once;
  std::vector<X509*> m_certs;
  std::vector<X509_CRL*> m_crls;
  std::string m_dir;
};

namespace {

CURLcode install_cb(CURL*, void* ssl_ctx, void* user) {
  return static_cast<Trust*>(user)->install(static_cast<SSL_CTX*>(ssl_ctx));
}

}  // namespace

Trust& trust_for(const std::string& extra_ca_pem) {
  static std::mutex mutex;
  // Never freed: a loader on a detached thread may outlive main.
  static auto* all = new std::vector<std::unique_ptr<Trust>>();
  std::lock_guard lock(mutex);
  for (auto& t : *all)
    if (t->extra() == extra_ca_pem) return *t;
  all->push_back(std::make_unique<Trust>(extra_ca_pem));
  return *all->back();
}

CURLcode use_trust(CURL* h, Trust& trust) {
  // No bundle, folder or cache of the library's own: each would be parsed
  // again for every connection.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  CURLcode rc = curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, install_cb);
  if (rc != CURLE_OK) return rc;
  return curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &trust);
}

}  // namespace http::detail
