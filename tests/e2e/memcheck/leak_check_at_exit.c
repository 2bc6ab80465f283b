/* Preloaded into the sanitizer build of the shell for the memory check. The
 * shell ends with _exit() once its loop has run (tearing the toolkit down
 * would only cost time), which skips the leak checker's at-exit pass; this
 * runs that pass first, in the shell's own process only. Built without
 * sanitizers and removed from the environment at load, so that the web
 * process and the programs that the shell starts never load it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static pid_t shell_pid;

/* The check's own proof that it works: with ZELTO_MEMCHECK_SELFTEST set, a
 * GLib string is made and dropped, as a careless caller would. (Keep the text
 * in step with the test, which looks for its size.) */
__attribute__((noinline)) static void* drop_a_string(void* unused) {
  char* (*dup)(const char*) = (char* (*)(const char*))dlsym(RTLD_DEFAULT, "g_strdup");
  if (dup) {
    char* volatile lost = dup("memcheck self-test: this string is never freed");
    lost = NULL;
    (void)lost;
  }
  return unused;
}

__attribute__((constructor)) static void keep_pid(void) {
  shell_pid = getpid();
  unsetenv("LD_PRELOAD");
  /* On a thread of its own, whose stack is gone by the time of the check,
   * so that no stale copy of the pointer keeps the string reachable. */
  pthread_t t;
  if (getenv("ZELTO_MEMCHECK_SELFTEST") && pthread_create(&t, NULL, drop_a_string, NULL) == 0) pthread_join(t, NULL);
}

void _exit(int code) {
  if (getpid() == shell_pid) {
    void (*check)(void) = (void (*)(void))dlsym(RTLD_DEFAULT, "__lsan_do_leak_check");
    if (check) {
      check(); /* ends the process with a report when it finds a leak */
      static const char done[] = "memcheck: leak check passed\n";
      (void)!write(2, done, sizeof done - 1);
    }
  }
  syscall(SYS_exit_group, code);
  __builtin_unreachable();
}
