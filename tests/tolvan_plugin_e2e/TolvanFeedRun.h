#pragma once
// An application's feeding run on a Tolvan device: a copy of libPellix.so with the Tolvan bundle
// laid out as shipped and the front library's double in its drivers folder, the core driven
// through its exports only. Events are recorded; every pocketed item with what the application
// reads of it in its ItemInPocket handler. The double is reached through its control functions
// once the plug-in has loaded it.

#include "PellixExports.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pellix::test::tolvan {

using Bytes = std::vector<uint8_t>;

// A device of the double's list, with the features it reports.
struct TolvanDevice {
    const char* serial;
    int32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> features;
};

extern const TolvanDevice ScryonXDevice;
extern const TolvanDevice QmarkDevice;
extern const TolvanDevice WQmarkDevice;
extern const TolvanDevice OnePocketScryonDevice;

struct PocketedItem {
    long id = 0;
    std::string micr;
    std::string ocr1;
    long pocket = 0;
    Bytes frontBitonal, frontGrey, frontColor, rearBitonal, rearGrey;
};

struct Event {
    long id;
    unsigned long param;
};

// Options as (section, key, value).
using Options = std::vector<std::vector<std::string>>;

class TolvanFeedRun : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void Install(const TolvanDevice& device, const std::string& extraSetup = "");
    // StartUp to ChangeOptions, the generic and driver options, EnableOptions to ReadyToFeed.
    void StartToReadyToFeed(const Options& generic, const Options& driver);
    // StartFeeding and the wait for TrackIsClear.
    void FeedAndWait(long source, long count);

    // Waits until both the core and the plug-in have taken up a feeding start (the core reports
    // Feeding, the plug-in has asked the device to come On Line), when either takes a stop.
    bool WaitUntilStopIsTaken(size_t feedingEvents);

    // The pocket the application chooses in SetItemOutput for an item.
    void ChoosePocket(std::function<long(long itemId)> choose);

    std::vector<Event> Events() const;
    size_t Count(long id) const;
    bool WaitForCount(long id, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    std::vector<PocketedItem> Pocketed() const;
    // Each item as the application reads it in its SetItemOutput handler, before the pocket decision
    // (no pocket and no OCR yet).
    std::vector<PocketedItem> AtDecision() const;
    long State() const;
    std::vector<std::string> CallLines() const;
    bool Logged(const std::string& part) const;
    // Index of the first ring line containing `part`; -1 when none.
    long LogIndex(const std::string& part) const;
    // The ring's texts, without their prefixes and indentation.
    std::vector<std::string> LogTexts() const;

    PellixFunctions px;
    StandInControl control;
    std::filesystem::path Drivers() const;

private:
    std::string m_Ring;
    std::filesystem::path m_Bundle;
    void* m_Library = nullptr;
};

} // namespace pellix::test::tolvan
