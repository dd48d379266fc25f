#include "KeptAtExit.h"

#include <atomic>
#include <chrono>
#include <thread>

// In a bundle the C library's registration is reached as __real___cxa_atexit (--wrap); in a module
// linked without the wrap, that name stays unresolved and __cxa_atexit is the C library's own.
extern "C" int __real___cxa_atexit(void (*function)(void*), void* argument, void* module) __attribute__((weak));
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" void* __dso_handle;

int QDR::PluginFramework::AtTheProcessEnd(void (*function)(void*), void* argument) {
    auto* registration = __real___cxa_atexit != nullptr ? __real___cxa_atexit : __cxa_atexit;
    return registration(function, argument, &__dso_handle);
}

namespace {

std::atomic<bool> g_Ending{false};
std::atomic<std::thread::id> g_EndingThread{};
std::atomic<int> g_CallsIntoTheCore{0};

// How long the process's end waits for the calls into the core in progress.
constexpr auto CallsDrainLimit = std::chrono::seconds(2);

[[noreturn]] void StayHere() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

void QDR::PluginFramework::BeginTheProcessEnd() {
    g_EndingThread.store(std::this_thread::get_id());
    g_Ending.store(true);
    const auto until = std::chrono::steady_clock::now() + CallsDrainLimit;
    while (g_CallsIntoTheCore.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QDR::PluginFramework::CallIntoTheCore::CallIntoTheCore() {
    ++g_CallsIntoTheCore;
    if (g_Ending.load() && g_EndingThread.load() != std::this_thread::get_id()) {
        --g_CallsIntoTheCore;
        StayHere();
    }
}

QDR::PluginFramework::CallIntoTheCore::~CallIntoTheCore() { --g_CallsIntoTheCore; }
