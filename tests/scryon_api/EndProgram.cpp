// A program over the front library that ends by returning from main without closing the library:
// it loads the library from the folder given, lists the simulated scanner, and, as asked, starts it
// up and shuts it down. Arguments: <drivers folder> loaded|started|shut-down. Exit status 0 when it
// got as far as asked (and its way out went well), another value saying where it stopped.

#include "ScryonApi.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

void IgnoreMessage(int, char*, int, void*) {}

template <class Function> Function Resolve(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 10;
    const std::string state = argv[2];
    void* front = dlopen((std::string(argv[1]) + "/libScryonAPI.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (front == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 11;
    }
    auto load = Resolve<SKAPI_SkApiLoad_fn>(front, "SkApiLoad");
    auto list = Resolve<SKAPI_SkApiGetDeviceList_fn>(front, "SkApiGetDeviceList");
    auto startUp = Resolve<SKAPI_StartUp_fn>(front, "StartUp");
    auto deviceState = Resolve<SKAPI_GetDeviceState_fn>(front, "GetDeviceState");
    auto shutDown = Resolve<SKAPI_ShutDown_fn>(front, "ShutDown");
    if (!load || !list || !startUp || !deviceState || !shutDown)
        return 12;
    if (load() != 1)
        return 13;
    DeviceListStruct devices[32];
    DWORD count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count == 0 && std::chrono::steady_clock::now() < deadline) {
        if (list(devices, 32, &count) != 0)
            count = 0;
        if (count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (count != 1)
        return 14;
    if (state == "loaded")
        return 0;
    DWORD id = 0;
    if (startUp(devices[0].DeviceSerialNumber, &IgnoreMessage, &id) != 0)
        return 15;
    // Connected and waiting for its parameters.
    DWORD now = 0;
    while (std::chrono::steady_clock::now() < deadline && !(deviceState(id, &now) == 0 && now == 3))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (now != 3)
        return 16;
    if (state == "started")
        return 0;
    if (shutDown(id) != 0)
        return 17;
    return 0;
}
