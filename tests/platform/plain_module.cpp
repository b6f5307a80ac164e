// A loadable module that exports a function but has no string table.
extern "C" __attribute__((visibility("default"))) int TestPlainModuleAnswer() {
    return 42;
}
