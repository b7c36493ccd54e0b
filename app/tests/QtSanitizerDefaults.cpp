// Sanitizer defaults for the Qt test programs.

// Font configuration keeps caches for the life of the process; LeakSanitizer reports them
// at exit in every Qt program. They are not ours, so the Qt test programs suppress them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Debian's Qt is not built for ThreadSanitizer: its own memory accesses are invisible and its
// locks wait on futexes, so the memory functions it calls (malloc, memmove) on its paint
// threads and its event queue would be reported as races between two Qt frames. Those calls
// are left unchecked; every access of our own code (the window, the form, the worker and
// what they hand each other through Qt's queue, whose inline atomics ThreadSanitizer sees)
// is checked as in any other program. The worker's own suite runs without this option.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
