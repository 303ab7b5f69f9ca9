// Linked into the tests that open a GL context: the GL driver, fontconfig and
// dbus keep memory until the process exits, which is no leak of ours.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}
