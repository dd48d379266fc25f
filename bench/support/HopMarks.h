// Time marks along the Tolvan road, compiled in only by the road benchmark's own build
// (-DPELLIX_HOP_TIMES=ON puts this header in front of every source of the road's libraries). A
// mark goes to the benchmark program's PellixHopRecord when the program has one; the libraries of
// every other build have no marks at all.
#pragma once

#ifdef __cplusplus

#include <dlfcn.h>

namespace pellixhops {

// The points of one message's way, in road order. The kind of a mark is the front library's
// message number up to the plug-in, the core's plug-in message number in the core and the
// application's event number at the application.
enum Point {
    BridgeSend,     // the engine's bridge thread hands a message to its user thread
    UserPick,       // the user thread takes it
    UserCall,       // and calls the plug-in's callback through the front library's registration
    ReceiverIn,     // the plug-in's receiver has it
    ReceiverPost,   // and posts it to the plug-in's message thread
    PluginPick,     // the plug-in's message thread takes it
    CoreQueue,      // the plug-in's call reaches the core's plug-in queue
    CorePick,       // the core's driver thread takes it
    CoreToApp,      // the core calls the application's handler
    PluginDecision, // the application's pocket decision reaches the plug-in
    PluginPocketSet,// the plug-in has handed the pocket to the front library
    ReceiverOut,    // the receiver returns from the callback
    BridgeDone,     // the bridge thread sees the callback done
    EnginePocketSeen,// the engine's feeding step sees the pocket decision
    EngineFeedOut,  // the engine sends a feed command to the scanner
    EngineDocFed,   // the feeding step sees the document fed and posts it to the bridge
    PluginDone,     // the plug-in's message thread returns from a handler
    PointCount
};

inline void Mark(Point point, long kind) {
    using Record = void (*)(int, long);
    static const Record record = reinterpret_cast<Record>(dlsym(RTLD_DEFAULT, "PellixHopRecord"));
    if (record != nullptr)
        record(static_cast<int>(point), kind);
}

} // namespace pellixhops

#endif
