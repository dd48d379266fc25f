#pragma once
// A bundle's objects of static storage are destroyed when the bundle is unloaded, never at the
// process's end: threads that the end leaves running (a feed the application never stopped, the
// core's own threads calling in) go on using them until the process is gone. The bundle is linked
// with -Wl,--wrap=__cxa_atexit, so that the registrations of its objects come here.

namespace QDR::PluginFramework {

// Registers `function` with the C library itself: it runs at the process's end (the last one
// registered first) and when the bundle is unloaded.
int AtTheProcessEnd(void (*function)(void*), void* argument);

// The process's end has begun (the bundle's first exit handler, which runs before the objects of
// the core, loaded earlier, go): from now on a call into the core from any other thread stops
// there for good. Waits, within a bound, for the calls into the core in progress.
void BeginTheProcessEnd();

// One call of the plug-in into the core, for its length. From the process's end on, the calling
// thread stops at its construction (the thread that ends the process excepted).
class CallIntoTheCore {
public:
    CallIntoTheCore();
    ~CallIntoTheCore();
    CallIntoTheCore(const CallIntoTheCore&) = delete;
    CallIntoTheCore& operator=(const CallIntoTheCore&) = delete;
};

} // namespace QDR::PluginFramework
