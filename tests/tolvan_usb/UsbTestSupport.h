#pragma once
// Fixtures of the USB layer tests: the simulated Scryon X opened with dlopen (the same instance
// that the USB driver layer loads by name), a recorder of attach and detach callbacks, and link
// frames built the way the engine builds them.

#include "ScryonXSim.h"
#include "TolvanUsbBackend.h"
#include "cmn_usb.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::usbtest {

// The control API of libScryonXSim.so, bound by name.
struct Sim {
#define SIM_ENTRY(name) decltype(&::ScryonXSim_##name) name = nullptr;
    SIM_ENTRY(Backend)
    SIM_ENTRY(DefaultConfig)
    SIM_ENTRY(Attach)
    SIM_ENTRY(Detach)
    SIM_ENTRY(Reset)
    SIM_ENTRY(Replug)
    SIM_ENTRY(IsAttached)
    SIM_ENTRY(SessionCount)
    SIM_ENTRY(ReadE2Prom)
    SIM_ENTRY(WriteE2Prom)
    SIM_ENTRY(ReadFlash)
    SIM_ENTRY(GetFirmware)
    SIM_ENTRY(DefaultDocument)
    SIM_ENTRY(AddDocument)
    SIM_ENTRY(GetCounts)
    SIM_ENTRY(GetDocumentCount)
    SIM_ENTRY(GetDocument)
    SIM_ENTRY(GetStatusWord)
    SIM_ENTRY(ScriptFreeTrack)
    SIM_ENTRY(DefaultFault)
    SIM_ENTRY(AddFault)
    SIM_ENTRY(ClearFaults)
    SIM_ENTRY(GetRequestCount)
    SIM_ENTRY(GetRequest)
    SIM_ENTRY(ClearRequests)
    SIM_ENTRY(SetTransferLog)
    SIM_ENTRY(GetDataBlockCount)
    SIM_ENTRY(GetDataBlock)
    SIM_ENTRY(GetFranking)
    SIM_ENTRY(SetMagCardStream)
    SIM_ENTRY(SwipeCard)
    SIM_ENTRY(LoadScenarioText)
    SIM_ENTRY(LoadScenario)
    SIM_ENTRY(GetCompensation)
#undef SIM_ENTRY
    void* library = nullptr;
};

// The library, loaded once per test program; the layer's by-name load finds the same copy.
Sim& TheSim();

// Attach and detach callbacks as the layer made them, with the thread they came on.
class Recorder {
public:
    struct Event {
        bool attach;
        CMN_USBDRIVER_DEVICE_HANDLE device;
        CMN_USBDRIVER_ATTACH_INFO info;
        std::thread::id thread;
    };
    static int Attach(CMN_USBDRIVER_DEVICE_HANDLE device, CMN_USBDRIVER_ATTACH_INFO* info, void* self);
    static void Detach(CMN_USBDRIVER_DEVICE_HANDLE device, void* self);
    CMN_USBDRIVER_EVENT_TABLE table() { return {&Recorder::Attach, &Recorder::Detach, this}; }

    // Waits (a bound of seconds) until that many attaches and detaches were seen.
    bool waitFor(size_t attaches, size_t detaches = 0);
    std::vector<Event> events();
    std::vector<CMN_USBDRIVER_DEVICE_HANDLE> present();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Event> m_Events;
};

// A scanner on the simulated bus for the length of a test; removed (with every other) afterwards.
uint32_t AttachScanner(const ScryonXSimConfig* config = nullptr);
ScryonXSimConfig PlusConfig(const char* serial = "SX00000001");

// The driver layer watching the two Scryon X ids; stopped at destruction.
class Layer {
public:
    explicit Layer(Recorder& recorder);
    ~Layer();
    CMN_USBDRIVER_HANDLE handle() const { return m_Handle; }
    unsigned int result() const { return m_Result; }

private:
    CMN_USBDRIVER_HANDLE m_Handle = nullptr;
    unsigned int m_Result = 0;
};

uint16_t Crc16(const uint8_t* data, size_t length);
// A link frame of the engine's form: marker, 02 00, code, class, n, data, CRC, 03.
std::vector<uint8_t> LinkFrame(uint8_t marker, uint8_t code, uint8_t linkClass, const std::vector<uint8_t>& data = {});
std::vector<uint8_t> SetupPacket(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

// Sends a frame with request 19, then reads an answer of the given length with request 20.
unsigned int SendFrame(CMN_USBDRIVER_DEVICE_HANDLE device, const std::vector<uint8_t>& frame);
unsigned int Exchange(CMN_USBDRIVER_DEVICE_HANDLE device, const std::vector<uint8_t>& frame, size_t answerLength,
                      std::vector<uint8_t>* answer, unsigned int* received = nullptr);
unsigned int ReadControl(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t request, uint16_t value, uint16_t index,
                         std::vector<uint8_t>& buffer, unsigned int* received = nullptr);
unsigned int WriteControl(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t request, uint16_t value, uint16_t index,
                          const std::vector<uint8_t>& data);
uint32_t StatusWord(CMN_USBDRIVER_DEVICE_HANDLE device);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at);

std::vector<ScryonXSimRequest> Requests(uint32_t scanner);

// Every test starts and ends with an empty bus.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace tolvan::usbtest
