// A small library for the loader's tests, loaded by folder and name.
extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() {
    return 42;
}
