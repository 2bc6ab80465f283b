// Shared by the framework benchmarks: process-tree memory and the local page.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

inline long rss_kb(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

inline int parent_of(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto close = s.rfind(')');
  if (close == std::string::npos) return -1;
  int ppid = -1;
  char state;
  std::sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid);
  return ppid;
}

// This process and its direct children (the web and network processes).
inline long tree_rss_kb() {
  long total = rss_kb(getpid());
  DIR* d = opendir("/proc");
  if (!d) return total;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid > 0 && parent_of(pid) == getpid()) total += rss_kb(pid);
  }
  closedir(d);
  return total;
}

}  // namespace bench
