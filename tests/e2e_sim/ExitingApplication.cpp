// An application that leaves while its scanner feeds, without shutting anything down: it loads the
// core by path, selects a plug-in (unless "-"), starts, sets the options given, enables them, starts
// feeding the whole hopper and then, by its mode:
//   return          returns from main as soon as the core reports Feeding
//   return-after-2  returns from main once two items are in their pockets
//   return-in-2     returns from main while the second ItemInPocket handler still runs
//   exit-in-2       calls exit(0) inside the second ItemInPocket handler
//   unload          unloads the core once two items are in their pockets, then returns from main
//
// ExitingApplication <core> <plug-in|-> <mode> [section/key=value | driver:section/key=value]...
//
// It holds nothing with a destructor, so whatever runs at its exit is the libraries' own. It ends
// with 3 when a step before the exit fails; every wait has a bound.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Handler = void (*)(long, unsigned long);

long (*SetMsgHandler)(Handler);
long (*GetState)(long*);
long (*StartUp)();
long (*EnableOptions)();
long (*StartFeeding)(long, long);
long (*SetGenericOption)(char*, char*, char*);
long (*SetDriverOption)(char*, char*, char*);
long (*CallPassthroughMethod)(char*, char*, long);

constexpr long EvChangeOptions = 3, EvReadyToFeed = 5, EvFeeding = 8, EvItemInPocket = 14;

std::atomic<int> g_Events[32];
std::atomic<bool> g_InSecondHandler{false};
std::atomic<bool> g_ExitInHandler{false};
std::atomic<bool> g_StayInHandler{false};

void OnEvent(long id, unsigned long) {
    if (id >= 0 && id < 32)
        g_Events[id].fetch_add(1);
    if (id == EvItemInPocket && g_Events[id].load() == 2) {
        if (g_ExitInHandler.load())
            std::exit(0);
        if (g_StayInHandler.load()) {
            g_InSecondHandler.store(true);
            // The application is gone before this ends.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForEvent(long id, int count) {
    return WaitFor([&] { return g_Events[id].load() >= count; });
}

int Fail(const char* step) {
    long state = -1;
    if (GetState != nullptr)
        GetState(&state);
    std::fprintf(stderr, "ExitingApplication: %s failed (state %ld)\n", step, state);
    std::fflush(stderr);
    std::_Exit(3);
}

template <typename F>
bool Bind(void* core, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(core, name));
    return function != nullptr;
}

// "section/key=value", or "driver:section/key=value" for a driver option.
bool SetOption(const char* argument) {
    char text[512];
    std::snprintf(text, sizeof text, "%s", argument);
    char* option = text;
    bool driver = false;
    if (std::strncmp(option, "driver:", 7) == 0) {
        driver = true;
        option += 7;
    }
    char* slash = std::strchr(option, '/');
    char* equals = slash != nullptr ? std::strchr(slash, '=') : nullptr;
    if (equals == nullptr)
        return false;
    *slash = '\0';
    *equals = '\0';
    return (driver ? SetDriverOption : SetGenericOption)(option, slash + 1, equals + 1) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return Fail("the arguments");
    const char* mode = argv[3];
    const bool known = std::strcmp(mode, "return") == 0 || std::strcmp(mode, "return-after-2") == 0 ||
                       std::strcmp(mode, "return-in-2") == 0 || std::strcmp(mode, "exit-in-2") == 0 ||
                       std::strcmp(mode, "unload") == 0;
    if (!known)
        return Fail("the mode");
    g_ExitInHandler.store(std::strcmp(mode, "exit-in-2") == 0);
    g_StayInHandler.store(std::strcmp(mode, "return-in-2") == 0);

    void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr)
        return Fail(dlerror());
    if (!Bind(core, SetMsgHandler, "Pellix_SetMsgHandler") || !Bind(core, GetState, "Pellix_GetState") ||
        !Bind(core, StartUp, "Pellix_StartUp") || !Bind(core, EnableOptions, "Pellix_EnableOptions") ||
        !Bind(core, StartFeeding, "Pellix_StartFeeding") ||
        !Bind(core, SetGenericOption, "Pellix_SetGenericOption") ||
        !Bind(core, SetDriverOption, "Pellix_SetDriverOption") ||
        !Bind(core, CallPassthroughMethod, "Pellix_CallPassthroughMethod"))
        return Fail("binding the exports");
    if (SetMsgHandler(&OnEvent) != 0)
        return Fail("SetMsgHandler");
    if (std::strcmp(argv[2], "-") != 0) {
        char call[256];
        std::snprintf(call, sizeof call, "SelectPlugin(%s)", argv[2]);
        if (CallPassthroughMethod(call, call, sizeof call) != 0 || std::strcmp(call, "true") != 0)
            return Fail("SelectPlugin");
    }
    if (StartUp() != 0 || !WaitForEvent(EvChangeOptions, 1))
        return Fail("StartUp");
    for (int i = 4; i < argc; ++i)
        if (!SetOption(argv[i]))
            return Fail(argv[i]);
    if (EnableOptions() != 0 || !WaitForEvent(EvReadyToFeed, 1))
        return Fail("EnableOptions");
    if (StartFeeding(0, 0) != 0 || !WaitForEvent(EvFeeding, 1))
        return Fail("StartFeeding");
    std::fprintf(stderr, "ExitingApplication: feeding\n");
    if (std::strcmp(mode, "return") == 0)
        return 0;
    if (std::strcmp(mode, "return-in-2") == 0) {
        if (!WaitFor([] { return g_InSecondHandler.load(); }))
            return Fail("the second item");
        return 0;
    }
    if (std::strcmp(mode, "exit-in-2") == 0) {
        WaitFor([] { return false; });
        return Fail("exit in the handler");
    }
    if (!WaitForEvent(EvItemInPocket, 2))
        return Fail("the second item");
    if (std::strcmp(mode, "unload") == 0 && dlclose(core) != 0)
        return Fail("unloading the core");
    return 0;
}
