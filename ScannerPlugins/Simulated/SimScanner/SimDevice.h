#pragma once
// The simulated check scanner itself: one feeder, pockets with a reject pocket, a MICR reader and
// front and rear cameras. It runs on a transport thread of its own, moves one document at a time
// through the track and reports what happens through its listener; the document then waits
// (bounded) for its pocket. Faults are injected by document number.

#include "SimImages.h"
#include "SimSettings.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimEvent {
    enum Kind {
        NewDocument,  // document entered the track
        CodeLine,     // MICR line read
        Images,       // images captured (front/rear bitonal and grey)
        InPocket,     // document in its pocket
        Jam,          // transport jammed; feeding stops until Recover
        DoubleFeed,   // two documents fed at once; feeding stops until Recover
        HopperEmpty,  // feeding stopped: no document left
        Stopped,      // feeding stopped: the requested count was fed, or a stop was asked for
        Disconnected, // the device is gone
    };
    Kind kind = NewDocument;
    int32_t document = 0; // document id
    int32_t pocket = 0;
    bool countReached = false; // Stopped: the requested count was fed
    std::string codeLine;
    SimImages::Bytes frontBitonal, rearBitonal, frontGrey, rearGrey;
};

class SimDevice {
public:
    using Listener = std::function<void(SimEvent)>;

    // The images the cameras capture of each document; only these are drawn and encoded.
    struct Cameras {
        bool frontBitonal = false, frontGrey = false, rearBitonal = false, rearGrey = false;
    };

    SimDevice(SimSettings settings, Listener listener);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    bool Connected() const;
    // Feeds `count` documents (0: until the hopper is empty); false while feeding, jammed or gone.
    bool StartFeeding(int count, bool imagesBeforeDecision, Cameras cameras);
    // The documents in the track go on to their pockets; no new one is fed.
    void StopFeeding();
    // The pocket chosen for a document waiting for it.
    void SetPocket(int32_t document, int32_t pocket);
    // Clears a jam or double feed: the stopped document goes back to the hopper.
    bool Recover();
    bool Jammed() const;
    // Ends the transport thread (a waiting document goes to the reject pocket).
    void Shutdown();

private:
    void Run(int count, bool imagesBeforeDecision, Cameras cameras);
    // Waits until the condition holds, a stop or shut-down is asked for, or the time is up.
    template <class Predicate> bool WaitFor(std::unique_lock<std::mutex>& lock, int ms, Predicate done);

    const SimSettings m_Settings;
    const Listener m_Listener;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::thread m_Thread;
    bool m_Running = false;
    bool m_StopRequested = false;
    bool m_ShutdownRequested = false;
    bool m_Jammed = false;
    bool m_Connected = true;
    bool m_JamDone = false, m_DoubleDone = false;
    int m_DocumentsFed = 0;   // documents that entered the track since the device started
    int m_HopperLeft = 0;
    int32_t m_WaitingDocument = 0;
    int32_t m_ChosenPocket = -1;
};
