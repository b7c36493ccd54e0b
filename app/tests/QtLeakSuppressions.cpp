// Font configuration keeps caches for the life of the process; LeakSanitizer reports them
// at exit in every Qt program. They are not ours, so the Qt test programs suppress them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
