// The driver layer's library instance: its connection slots and the library-wide last error.
#pragma once

#include <cstdint>

class Lq2Device;

class CLq2DllApp {
public:
    // The devices left open at exit close through the transport, whose state must outlive them.
    CLq2DllApp();
    // Connections still open when the library goes are closed: their devices hold the scanner's
    // USB handle and its claimed interface.
    virtual ~CLq2DllApp();
    virtual int InitInstance();
    virtual int ExitInstance();

    Lq2Device* slots[32] = {};
    int32_t lastError = 0;

private:
    // Deletes the device of every occupied slot.
    void EmptySlots();
};

extern CLq2DllApp theApp;
