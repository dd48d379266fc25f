#pragma once
// The whole LQ road through the exports of libPellix.so, as the example lays it out: the core, the
// LQ plug-in chosen with "SelectPlugin", the real libBRMAPI.so and the simulated LQ scanner below
// its USB seam, on a short time scale. The test reaches the simulator through the copy in the
// bundle's drivers folder, the one the library loads.

#include "LQScannerSim.h"
#include "PellixExports.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pellix::test::brenmarroad {

using Bytes = std::vector<uint8_t>;

struct Item {
    long id = 0;
    std::string micr;
    long pocket = 0;
    long state = 0; // 2 in its pocket, 4 deleted
    Bytes frontBitonal, frontGrey, rearBitonal, rearGrey;
};

struct Event {
    long id;
    unsigned long param;
};

// What the application read while the core reported an exception.
struct ExceptionSeen {
    long type = 0, device = 0, oemType = 0;
    std::string oemName;
};

// The control API of the simulator the library loaded.
struct Simulator {
    void* handle = nullptr;
    decltype(&LQScannerSim_Reset) Reset = nullptr;
    decltype(&LQScannerSim_DefaultConfig) DefaultConfig = nullptr;
    decltype(&LQScannerSim_Attach) Attach = nullptr;
    decltype(&LQScannerSim_Detach) Detach = nullptr;
    decltype(&LQScannerSim_DefaultDocument) DefaultDocument = nullptr;
    decltype(&LQScannerSim_AddDocument) AddDocument = nullptr;
    decltype(&LQScannerSim_HopperCount) HopperCount = nullptr;
    decltype(&LQScannerSim_SetCondition) SetCondition = nullptr;
    decltype(&LQScannerSim_GetPrintData) GetPrintData = nullptr;
    decltype(&LQScannerSim_OpenHandles) OpenHandles = nullptr;
};

class BrenmarRoad : public TempHomeTest {
protected:
    // The road's time scale (PELLIX_BRENMAR_TIME_SCALE) for the library, the plug-in and the
    // simulator alike.
    explicit BrenmarRoad(const char* timeScale = "100") : m_TimeScale(timeScale) {}

    void SetUp() override;
    void TearDown() override;

    // Attaches a board of that kind (LQSCANNERSIM_BOARD_*; for the VU30 its PID; its serial).
    uint32_t AttachBoard(int board, uint8_t pid = 0, const char* serial = nullptr);
    // Puts an E-13B document with that code line (simulator symbols) and fault in the hopper.
    void AddDocument(const std::string& codeLine, int fault = 0);
    // The core loaded, the LQ bundle selected, started and its options enabled; `options` are set
    // as generic options after the defaults (images in two colour types, image file sets).
    // With `enable` false it stays in ChangeOptions after setting them.
    void Start(const std::vector<std::array<std::string, 3>>& options = {},
               const std::vector<std::array<std::string, 3>>& driverOptions = {}, bool enable = true);
    // StartFeeding and the wait for the feed's end.
    void Feed(long count);
    void ShutDown();

    long State() const;
    std::vector<Event> Events() const;
    size_t Count(long id) const;
    bool WaitForCount(long id, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    std::vector<Item> Pocketed() const;
    std::vector<ExceptionSeen> Exceptions() const;
    // The pass-through events the application received, in order: name(arguments).
    std::vector<std::string> PassThroughEvents() const;
    std::string PassThrough(const std::string& call, size_t size = 65536);
    bool Logged(const std::string& part) const;
    size_t CountLogged(const std::string& part) const;

    PellixFunctions px;
    Simulator sim;
    uint32_t board = 0;

private:
    const char* m_TimeScale;
    void* m_Core = nullptr;
    std::string m_Ring;
};

// The code lines the hopper gets in the examples, in simulator symbols.
const std::vector<std::string>& RoadCodeLines();
// A code line in the core's symbols: transit 'd', amount 'b', on-us 'c', dash '-'.
std::string InCoreSymbols(const std::string& line);

void ExpectBitonal(const Bytes& file, long item, const char* side);
void ExpectGrey(const Bytes& file, long item, const char* side);

// Runs `hook` inside ItemInPocket with the number of items pocketed so far.
void OnItemInPocket(std::function<void(size_t)> hook);
// Runs `hook` in the handler of every event, before the fixture's own work.
void OnEvent(std::function<void(long)> hook);

} // namespace pellix::test::brenmarroad
