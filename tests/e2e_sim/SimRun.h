#pragma once
// An application's run of the simulated scanner: a HOME of its own, an installation laid out as
// shipped (a copy of libPellix.so with the SimScanner bundle and its PluginData beside it, the
// device's settings written for the test), the core loaded by its path and driven through its
// exports only. Every event is recorded; every pocketed item is recorded with the data the
// application reads in its ItemInPocket handler.

#include "PellixExports.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pellix::test::e2e {

struct RecordedEvent {
    long id;
    unsigned long param;
};

using Bytes = std::vector<uint8_t>;

// The images of one item in the order of the image file set's files: front bitonal, front grey,
// rear bitonal, rear grey.
struct ItemImages {
    Bytes frontBitonal, frontGrey, rearBitonal, rearGrey;
};

// What the application read of one item in its ItemInPocket handler.
struct PocketedItem {
    long id = 0;
    std::string micr;
    long pocket = 0;
    long state = 0;
    ItemImages images;
};

class SimRun : public TempHomeTest {
public:
    // The pocket the application chooses in SetItemOutput: 2 and 3 in turn by item id.
    static long PocketFor(long itemId) { return itemId % 2 == 1 ? 2 : 3; }

protected:
    void SetUp() override;
    void TearDown() override;

    // Lays out the installation in the program's one core folder, the shipped SimDevice.ini with
    // these keys set to these values (each key names one line of the file), and loads the core.
    void Install(const std::vector<std::pair<std::string, std::string>>& deviceSettings = {});
    // StartUp, the options for front and rear images 1 (bitonal) and 2 (grey) filed into an image
    // file set under CaptureRoot() plus `extraOptions` (section, key, value), EnableOptions.
    void StartToReadyToFeed(const std::vector<std::vector<std::string>>& extraOptions = {});
    // StartFeeding from the main hopper and waits until the fed items are out of the track.
    void FeedAndWait(long count);
    void ShutDownAndWait();

    // Work done in the application's handler, on the thread that fires the event, before the
    // recording of ItemInPocket; set before the events come.
    void OnEvent(std::function<void(long id, unsigned long param)> action);
    void ChoosePockets(bool choose);

    std::vector<RecordedEvent> Events() const;
    std::vector<long> EventIds() const;
    size_t Count(long id) const;
    bool WaitForCount(long id, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    std::vector<PocketedItem> Pocketed() const;
    long State() const;
    bool WaitForState(long state, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // The bytes of one image of the current item, as the application reads them.
    Bytes ImageBytes(long side, long colorType) const;

    std::filesystem::path CaptureRoot() const { return home() / "capture"; }
    // The folder Install put the core in.
    const std::filesystem::path& LibraryFolder() const { return m_Lib; }
    // The image file set the runs write: folder "RUN1", name "SCAN0001".
    std::filesystem::path SetFile(const std::string& extension) const;

    PellixFunctions px;

private:
    std::string m_Ring;
    std::filesystem::path m_Lib;
    void* m_Library = nullptr;
};

// A 32-bit little-endian field of an image file set record.
uint32_t Field32(const std::string& record, size_t offset);

} // namespace pellix::test::e2e
