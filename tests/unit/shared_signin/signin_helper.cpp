// Child process for the cross-process tests.
//   hold DIR                 take the lock, print "held", release when stdin closes
//   rounds DIR WORK N        N rounds: lock, bump WORK/counter, unlock; "done B"
//                            (B = busy answers); exit 3 if two holders were seen
//   signout SERVICE          sign_out_everywhere with that vault service name
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "shared_signin/device.h"
#include "shared_signin/signout.h"
#include "test_context.h"

using namespace shared_signin;

static int hold(const std::string& dir) {
  auto a = lock_device(dir, std::chrono::seconds(3));
  if (!a) {
    std::printf("%s\n", a.busy ? "busy" : "error");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {}
  a.lock->release();
  return 0;
}

static int rounds(const std::string& dir, const std::string& work, int n) {
  const std::string marker = work + "/holder";
  const std::string counter = work + "/counter";
  long busy = 0;
  for (int i = 0; i < n; ++i) {
    auto a = lock_device(dir, std::chrono::seconds(3));
    if (!a) {
      if (!a.busy) {
        std::printf("error %s\n", a.error.c_str());
        return 2;
      }
      ++busy;
      --i;
      continue;
    }
    // A second holder at the same time would find the marker.
    int m = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (m < 0) {
      std::printf("two holders\n");
      return 3;
    }
    ::close(m);
    long value = 0;
    {
      std::ifstream in(counter);
      in >> value;
    }
    {
      std::ofstream out(counter, std::ios::trunc);
      out << value + 1;
    }
    ::unlink(marker.c_str());
    a.lock->release();
  }
  std::printf("done %ld\n", busy);
  return 0;
}

static int signout(const std::string& service) {
  auto ctx = make_context(signin_test::signin_settings());
  ctx.vault_service = service;
  ctx.lock_wait = std::chrono::milliseconds(500);
  auto r = sign_out_everywhere(ctx);
  if (r) {
    std::printf("ok %s\n", r.value() ? "true" : "false");
  } else {
    std::printf("error %s\n", r.error().word().c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "hold")) return hold(argv[2]);
  if (argc >= 5 && !std::strcmp(argv[1], "rounds")) return rounds(argv[2], argv[3], std::atoi(argv[4]));
  if (argc >= 3 && !std::strcmp(argv[1], "signout")) return signout(argv[2]);
  std::fprintf(stderr, "usage: signin_helper hold DIR | rounds DIR WORK N | signout SERVICE\n");
  return 64;
}
