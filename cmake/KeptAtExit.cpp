// A module's objects of static storage are destroyed when the module is unloaded, never at the
// process's end: the threads an application leaving while it scans leaves running (the client's
// message thread still calling in, the scan and image workers, the simulated bus) go on using them
// until the process is gone. The module is linked with -Wl,--wrap=__cxa_atexit, so that the
// registrations of its own objects come here (pellix_kept_at_exit).

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <type_traits>

extern "C" int __real___cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" void* __dso_handle;
// Defined by a module that acts when the process's end begins (a plug-in bundle); others have none.
extern "C" __attribute__((weak, visibility("hidden"))) void PellixModuleProcessEnds();

namespace {

struct Registration {
    void (*function)(void*);
    void* argument;
    Registration* next;
};

// Usable from the first registration to the last destructor: nothing here is ever destroyed.
constinit std::mutex g_Mutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);
Registration* g_Registrations = nullptr; // the last registered first
bool g_Marked = false;
std::atomic<bool> g_ProcessEnding{false};
std::atomic<bool> g_Unloading{false};

// Registered with the C library: at the process's end it runs before the module's finaliser, at
// unloading after it.
void MarkTheProcessEnd(void*) {
    if (g_ProcessEnding.exchange(true))
        return;
    if (!g_Unloading.load() && PellixModuleProcessEnds != nullptr)
        PellixModuleProcessEnds();
}

// Unloading: the registered destructors, the last registered first. The process's end: none.
__attribute__((destructor)) void DestroyAtUnloading() {
    if (g_ProcessEnding.load())
        return;
    g_Unloading.store(true);
    for (;;) {
        Registration* registration = nullptr;
        {
            std::lock_guard lock(g_Mutex);
            registration = g_Registrations;
            if (registration == nullptr)
                return;
            g_Registrations = registration->next;
        }
        registration->function(registration->argument);
        std::free(registration);
    }
}

} // namespace

extern "C" int __wrap___cxa_atexit(void (*function)(void*), void* argument, void* module) {
    if (module != &__dso_handle)
        return __real___cxa_atexit(function, argument, module);
    auto* registration = static_cast<Registration*>(std::malloc(sizeof(Registration)));
    if (registration == nullptr)
        return -1;
    std::lock_guard lock(g_Mutex);
    if (!g_Marked) {
        if (__real___cxa_atexit(MarkTheProcessEnd, nullptr, &__dso_handle) != 0) {
            std::free(registration);
            return -1;
        }
        g_Marked = true;
    }
    *registration = {function, argument, g_Registrations};
    g_Registrations = registration;
    return 0;
}
