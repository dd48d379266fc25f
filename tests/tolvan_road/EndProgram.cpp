// An application on the Tolvan road that ends without shutting the core down. It loads libPellix.so
// (argument 1), starts up over the simulated Scryon X of the scenario setting and ends as argument 2
// says:
//   started      returns from main in ChangeOptions
//   enabled      calls exit() once ready to feed
//   feeding      returns from main while ten items feed
//   in-handler   calls exit() from inside its ItemInPocket handler
//   unloaded     unloads the core while items feed, then returns from main
// Exit status 0 when it got as far as asked (and its way out went well), another value saying where
// it stopped.

#include "PellixDLL/PellixAPI.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

#define END_FUNCTIONS(X)                                                                                     \
    X(SetMsgHandler) X(StartUp) X(EnableOptions) X(StartFeeding) X(SetGenericOption) X(SetDriverOption)      \
    X(GetItemID) X(SetTargetLogicalPocket) X(SetImageFileSetDirectory) X(SetImageFileSetName)
#define END_DECLARE(name) decltype(&Pellix_##name) name = nullptr;
END_FUNCTIONS(END_DECLARE)

// Never destroyed: exit() from the handler must not tear them down under the waiting main thread.
std::mutex& g_Mutex = *new std::mutex;
std::condition_variable& g_Changed = *new std::condition_variable;
std::vector<long>& g_Events = *new std::vector<long>;
std::string g_Ending;

enum : long { ChangeOptions = 3, ReadyToFeed = 5, SetItemOutput = 13, ItemInPocket = 14 };

void Handler(long id, unsigned long) {
    if (id == SetItemOutput)
        SetTargetLogicalPocket(1);
    size_t inPocket = 0;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Events.push_back(id);
        for (long event : g_Events)
            inPocket += event == ItemInPocket ? 1 : 0;
    }
    g_Changed.notify_all();
    if (id == ItemInPocket && inPocket == 2 && g_Ending == "in-handler")
        std::exit(0);
}

bool WaitFor(long id, size_t count) {
    std::unique_lock<std::mutex> lock(g_Mutex);
    return g_Changed.wait_for(lock, 60s, [&] {
        size_t seen = 0;
        for (long event : g_Events)
            seen += event == id ? 1 : 0;
        return seen >= count;
    });
}

char* Text(const char* text) {
    return const_cast<char*>(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 10;
    g_Ending = argv[2];
    void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 11;
    }
#define END_RESOLVE(name)                                                                                    \
    name = reinterpret_cast<decltype(name)>(dlsym(core, "Pellix_" #name));                                   \
    if (name == nullptr)                                                                                     \
        return 12;
    END_FUNCTIONS(END_RESOLVE)
    if (SetMsgHandler(&Handler) != 0)
        return 13;
    // The scenario's scanner is listed once its firmware is loaded and it is identified.
    SetDriverOption(Text("Other"), Text("GetDeviceListRetryAttempts"), Text("20000"));
    if (StartUp() != 0 || !WaitFor(ChangeOptions, 1))
        return 14;
    if (g_Ending == "started")
        return 0;
    const std::string images = std::string(std::getenv("HOME")) + "/images";
    SetGenericOption(Text("OptionalDevices"), Text("NeedImaging"), Text("true"));
    SetGenericOption(Text("OptionalDevices"), Text("NeedFrontImage1"), Text("true"));
    SetGenericOption(Text("FrontImage1"), Text("StorageFile"), Text("FIM"));
    SetGenericOption(Text("Imaging"), Text("RootCaptureDirectory"), Text(images.c_str()));
    SetGenericOption(Text("Imaging"), Text("ImagesNeededToMakePocketDecision"), Text("false"));
    SetImageFileSetDirectory(Text("RUN1"));
    SetImageFileSetName(Text("SCAN0001"));
    if (EnableOptions() != 0 || !WaitFor(ReadyToFeed, 1))
        return 15;
    if (g_Ending == "enabled")
        std::exit(0);
    if (StartFeeding(0, 10) != 0)
        return 16;
    if (!WaitFor(ItemInPocket, g_Ending == "in-handler" ? 3 : 2))
        return 17;
    if (g_Ending == "in-handler")
        return 18; // the handler did not end the process
    if (g_Ending == "unloaded")
        dlclose(core);
    return 0;
}
