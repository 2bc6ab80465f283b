// Opens the Secret Service once and prints "ok ALGORITHM" or "error TEXT".
#include <cstdio>

#include "secret/secret.h"

int main() {
  auto svc = secret::Service::open();
  if (!svc) {
    std::printf("error %s\n", svc.error().c_str());
    return 1;
  }
  std::printf("ok %s\n", svc->session_algorithm().c_str());
  return 0;
}
