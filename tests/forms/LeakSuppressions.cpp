// Loading a form asks fontconfig for the font, and fontconfig keeps its configuration until the
// process ends; LeakSanitizer reports that at exit. Only that allocation is excused, and it can only
// be recognised with full unwinding, since fontconfig has no frame pointers. (The window tests pass
// the same through tools/xdriver/lsan.supp.)

extern "C" const char* __lsan_default_suppressions() { return "leak:FcInitLoadConfigAndFonts\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
