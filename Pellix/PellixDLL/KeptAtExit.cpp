// The core's objects of static storage live as long as the process: the library is never unloaded
// (-z nodelete), and the core's own threads, which an application ending without shutting the core
// down leaves running, go on using them (its loggers among them) while exit runs. The library is
// linked with -Wl,--wrap=__cxa_atexit: the registrations of its own objects' destructors come here
// and are dropped; those of other modules go on to the C library.

extern "C" int __real___cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" void* __dso_handle;

extern "C" int __wrap___cxa_atexit(void (*function)(void*), void* argument, void* module) {
    if (module != &__dso_handle)
        return __real___cxa_atexit(function, argument, module);
    return 0;
}
