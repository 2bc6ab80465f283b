/*
 * Checks catalogue::copy_contents over the four pairings of file and pipe ends with just over 1
 * MiB of data. A pipe end gets its own thread, since a pipe holds less than that: the feeder
 * writes the input while the copy runs, and the drainer empties the output. The closes and joins
 * are ordered so that no reader waits for an end of file that cannot come.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "catalogue/catalogue.h"

namespace {

// Each end kind takes another way: file to file copies in the kernel, a pipe
// makes the kernel copy refuse so that the next way takes over.
enum class End { file, pipe };

struct CopyCase {
  const char* name;
  End in, out;
};

// An unnamed temporary file holding `bytes`, its offset back at the start.
int temp_file(const std::string& bytes) {
  FILE* f = std::tmpfile();
  if (!f) return -1;
  // fclose closes the stream's own descriptor; the duplicate keeps the nameless file alive.
  int fd = ::dup(::fileno(f));
  std::fclose(f);
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(CopyContents, EveryWayCopiesAllBytes) {
  std::string bytes((1 << 20) + 7, '\0');  // more than a pipe holds
  // 131 and 251 share no factor, so the pattern repeats only every 251 bytes; a block that is
  // dropped, doubled or shifted by a power of two shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const CopyCase cases[] = {
      {"file to file", End::file, End::file},
      {"pipe to file", End::pipe, End::file},
      {"file to pipe", End::file, End::pipe},
      {"pipe to pipe", End::pipe, End::pipe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int in = -1, out = -1, p_in[2] = {-1, -1}, p_out[2] = {-1, -1};
    std::thread feeder, drainer;
    std::string drained;
    if (c.in == End::file) {
      in = temp_file(bytes);
    } else {
      ASSERT_EQ(::pipe(p_in), 0);
      in = p_in[0];
      feeder = std::thread([&] {
        for (size_t off = 0; off < bytes.size();) {
          ssize_t n = ::write(p_in[1], bytes.data() + off, bytes.size() - off);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
        ::close(p_in[1]);
      });
    }
    if (c.out == End::file) {
      out = temp_file("");
    } else {
      ASSERT_EQ(::pipe(p_out), 0);
      out = p_out[1];
      drainer = std::thread([&] { drained = read_all(p_out[0]); });
    }
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    auto copied = catalogue::copy_contents(in, out);
    if (feeder.joinable()) feeder.join();
    if (c.out == End::pipe) {
      ::close(out);
      // read_all ends only when the last write end is closed, so out has to be closed before this
      // join.
      drainer.join();
      ::close(p_out[0]);
    } else {
      ::lseek(out, 0, SEEK_SET);
      drained = read_all(out);
      ::close(out);
    }
    ::close(in);
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(*copied, bytes.size());
    // Compared as a bool, so a mismatch does not print a megabyte of data.
    EXPECT_TRUE(drained == bytes) << drained.size() << " bytes arrived";
  }
}

}  // namespace
