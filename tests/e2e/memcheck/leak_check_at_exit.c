/* Preloaded into the sanitizer build of the shell for the memory check. The
 * shell ends with _exit() once its loop has run (tearing the toolkit down
 * would only cost time), which skips the leak checker's at-exit pass; this
 * runs that pass first, in the shell's own process only. Built without
 * sanitizers and removed from the environment at load, so that the web
 * process and the programs that the shell starts never load it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t shell_pid;

__attribute__((constructor)) static void keep_pid(void) {
  shell_pid = getpid();
  unsetenv("LD_PRELOAD");
}

void _exit(int code) {
  if (getpid() == shell_pid) {
    void (*check)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, "__lsan_do_leak_check");
    if (check) {
      check();  /* ends the process with a report when it finds a leak */
      static const char done[] = "memcheck: leak check passed\n";
      (void)!write(2, done, sizeof done - 1);
    }
  }
  syscall(SYS_exit_group, code);
  __builtin_unreachable();
}
