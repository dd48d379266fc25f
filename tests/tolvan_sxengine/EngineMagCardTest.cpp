// A card swiped while the scanner is OnLine reaches the application as WMPAR_MAGCARD, and its text is
// fetched with GetMagCardResult inside that message only.

#include "EngineFixture.h"
#include "UsbTestSupport.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace sxtest;

namespace {

using GetMagCardResult = unsigned long long (*)(DWORD, BYTE*, DWORD);

GetMagCardResult BindGetMagCardResult() {
    void* library = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<GetMagCardResult>(dlsym(library, "devfunc052")) : nullptr;
}

class MagCardEntry : public EngineTest {};

} // namespace

TEST_F(MagCardEntry, CardTextIsFetchedInsideItsMessageOnly) {
    const uint32_t scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXCARD0001");
    ASSERT_TRUE(Create());
    GetMagCardResult getResult = BindGetMagCardResult();
    ASSERT_NE(nullptr, getResult);
    std::atomic<DWORD> target{0};
    std::mutex lock;
    unsigned long long inside = 99, short_ = 99;
    std::string text;
    std::atomic<bool> answered{false};
    Messages::hook = [&](const Message& m) {
        if (m.id != WMPAR_MAGCARD)
            return;
        char buffer[64];
        char tiny[3];
        const unsigned long long shortAnswer = getResult(target.load(), reinterpret_cast<BYTE*>(tiny), sizeof tiny);
        const unsigned long long answer = getResult(target.load(), reinterpret_cast<BYTE*>(buffer), sizeof buffer);
        std::lock_guard<std::mutex> hold(lock);
        short_ = shortAnswer;
        inside = answer;
        text.assign(buffer, strnlen(buffer, sizeof buffer));
        answered = true;
    };
    target = StartUp("SXCARD0001");
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        for (const Message& message : m)
            if (message.id == WMPAR_SORTER_CONNECTED)
                return true;
        return false;
    }));
    ASSERT_EQ(0u, engine.devfunc031(target.load()));
    ASSERT_TRUE(WaitState(target.load(), 5));
    {
        // Outside any card message: refused, buffer zeroed.
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_NE(0u, getResult(target.load(), reinterpret_cast<BYTE*>(buffer), sizeof buffer));
        EXPECT_EQ(std::string(sizeof buffer, '\0'), std::string(buffer, sizeof buffer));
        EXPECT_TRUE(EngineLog::WaitFor("MAGCARD Invalid Bridge Event (0)"));
    }
    ASSERT_EQ(1, tolvan::usbtest::TheSim().SwipeCard(scanner, nullptr, ";4000001234567899=2512?", nullptr, 0));
    ASSERT_TRUE(Messages::WaitFor([](auto& m) {
        for (const Message& message : m)
            if (message.id == WMPAR_MAGCARD)
                return true;
        return false;
    }));
    // The message is recorded before the hook runs: wait for the hook's answers too.
    std::atomic<bool>* done = &answered;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done->load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Messages::hook = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(0u, inside);
        EXPECT_NE(0u, short_);
        EXPECT_NE(std::string::npos, text.find("4000001234567899=2512"));
    }
    for (const Message& m : Messages::All()) {
        if (m.id == WMPAR_MAGCARD) {
            EXPECT_EQ(0u, m.value); // decoded
        }
    }
    EXPECT_TRUE(EngineLog::WaitFor("MAGCARD Dest buffer short (3 < "));

    // After the message the card is gone: refused again, buffer zeroed.
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_NE(0u, getResult(target.load(), reinterpret_cast<BYTE*>(buffer), sizeof buffer));
    EXPECT_EQ(std::string(sizeof buffer, '\0'), std::string(buffer, sizeof buffer));
    EXPECT_EQ(0u, engine.devfunc030(target.load()));
}
