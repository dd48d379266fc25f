#pragma once
// An application's run on a Tolvan device through a copy of libPellix.so with the Tolvan bundle
// laid out as shipped (its PluginData/ included). The front library in the drivers folder is set up
// only through the set-up file both the front library's double and the engine double read when they
// load, and its calls are read from the file both write, so that a test runs unchanged over the
// double and over the real front library with the engine double below it.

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

// A device of the set-up's list, with the features it reports.
struct CoreDevice {
    const char* serial;
    int32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> features;
};

extern const CoreDevice CoreScryonX;
extern const CoreDevice CoreQmark;
extern const CoreDevice CoreWQmark;

// An item as the application saw it in its ItemInPocket event.
struct SeenItem {
    long id = 0;
    std::string micr;
    long state = 0;
    long pocket = 0;
    std::vector<long> frontColorTypes; // the front images' colour types, in order 0-3
};

struct SeenEvent {
    long id;
    unsigned long param;
};

using OptionList = std::vector<std::vector<std::string>>;

// A feed step as a set-up line: kind (StandInFeedStep), document id (0: the next), value, code line.
std::string FeedStep(int kind, uint32_t id = 0, uint64_t value = 0, const std::string& codeLine = "");

class CoreFeed : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void Install(const CoreDevice& device, const std::string& extraSetup = "");
    void StartToReadyToFeed(const OptionList& generic, const OptionList& driver);
    // Called in the application's handler before the event is recorded.
    void OnEvent(std::function<void(long, unsigned long)> hook);

    std::vector<SeenEvent> Events() const;
    std::vector<long> EventIds() const;
    size_t Count(long id) const;
    bool WaitForCount(long id, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    std::vector<SeenItem> Seen() const;
    long State() const;
    // The front library's calls, one per line.
    std::string Calls() const;
    size_t CallCount(const std::string& prefix) const;
    bool Logged(const std::string& part) const;
    // The installation's lib folder: the program's one core install folder, since the core stays
    // mapped from the first one it was loaded from.
    static std::filesystem::path InstallLib();

    PellixFunctions px;

private:
    std::string m_Ring;
    void* m_Library = nullptr;
};

} // namespace pellix::test::tolvan
