// A library for the loader tests: one function that names where it was built.
#ifndef PIXVO_TESTMOD_NAME
#define PIXVO_TESTMOD_NAME "module"
#endif
extern "C" __attribute__((visibility("default"))) const char* PixvoTestModuleName() { return PIXVO_TESTMOD_NAME; }
