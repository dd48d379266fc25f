#pragma once
// An application's run of a scanner through a copy of libPellix.so loaded by its path: the exports
// resolved, every event the library hands to the handler recorded, optionally what the application
// reads of each pocketed item, and at the end the transport shut down, the library shut down and,
// when the test failed, the last lines of the core's log ring printed.

#include "CoreInstall.h"
#include "PellixExports.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pellix::test {

// What the application read of an item inside its ItemInPocket handler.
struct PocketedItem {
    long id = 0;
    std::string micr;
    // By side (0 front, 1 rear) and colour type (0 bitonal, 1 grey, 2 colour): side * 3 + type.
    std::vector<std::string> images = std::vector<std::string>(6);

    const std::string& Image(long side, long colorType) const { return images[size_t(side * 3 + colorType)]; }
    // The largest image of a side, of whichever colour type the run asked for.
    const std::string& LargestImage(long side) const;
};

class CoreRunTest : public TempHomeTest {
public:
    using Event = std::pair<long, unsigned long>;

protected:
    // `ringPrefix` names the core's log ring; with `keepPocketed`, the handler reads every
    // pocketed item's id, first code line and images.
    explicit CoreRunTest(std::string ringPrefix, bool keepPocketed = false);

    void SetUp() override;
    void TearDown() override;

    // Loads the library at `path`, resolves every export and sets the handler.
    void LoadCore(const std::filesystem::path& path);
    static std::filesystem::path InstallFolder() { return CoreInstallFolder(); }

    bool WaitForEvent(long id, size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(30));
    size_t Events(long id) const;
    std::vector<Event> EventList() const;
    std::vector<long> EventIds() const;
    std::vector<PocketedItem> Pocketed() const;

    long State() const;
    std::string Info(const char* section, const char* key) const;
    std::string TransportInfo(const char* section, const char* key) const;
    // A generic option, or a driver option with `driver`; true when the library accepted it.
    bool Option(const char* section, const char* key, const char* value, bool driver = false);
    // A pass-through method's answer; the call is expected to succeed.
    std::string PassThrough(const char* call, size_t capacity = 65536);

    PellixFunctions m;
    std::string m_Ring;
    void* m_Library = nullptr;
    // Called on the library's thread as each event arrives, before it is recorded (an application's
    // answer to the event, given inside its handler); set before LoadCore.
    std::function<void(long id, unsigned long param)> m_OnEvent;

private:
    static void Handler(long id, unsigned long param);
    void Record(long id, unsigned long param);

    std::string m_RingPrefix;
    bool m_KeepPocketed;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Event> m_Events;
    std::vector<PocketedItem> m_Pocketed;
};

} // namespace pellix::test
