// The device list as the engines report it: entries added, kept, deleted and refused, public ids
// handed out and reused, and engine answers outside their bounds.

#include "ScryonApiFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace pellix::test::scryon {
namespace {

using DeviceListTest = FrontLibraryTest;

std::vector<std::string> Serials(const std::vector<DeviceListStruct>& list) {
    std::vector<std::string> out;
    for (const DeviceListStruct& entry : list)
        out.emplace_back(entry.DeviceSerialNumber, strnlen(entry.DeviceSerialNumber, sizeof entry.DeviceSerialNumber));
    return out;
}

TEST_F(DeviceListTest, RefreshesKeepIndexesShiftOnDeletionAndKeepStartedDevicesWhileUnplugged) {
    Install();
    for (const char* serial : {"SX00000001", "SX00000002", "SX00000003"})
        m_Sx.List(serial);
    EXPECT_EQ(Serials(DeviceList()), (std::vector<std::string>{"SX00000001", "SX00000002", "SX00000003"}));
    ASSERT_EQ(Start("SX00000003"), 1u);

    m_Sx.RemoveDevice("SX00000001");
    m_Sx.RemoveDevice("SX00000003");
    const std::vector<DeviceListStruct> list = DeviceList();
    ASSERT_EQ(Serials(list), (std::vector<std::string>{"SX00000002", "SX00000003"}));
    EXPECT_EQ(list[0].Connected, 1u);
    EXPECT_EQ(list[1].Connected, 0u) << "started and unplugged: kept with its ids";
    EXPECT_EQ(list[1].DeviceID, 1u);
    EXPECT_EQ(list[1].InternalDeviceID, 1u);

    // The engine no longer knows it: the same refresh drops the public id and the entry.
    m_Sx.SetResult("devfunc027", 267);
    EXPECT_EQ(Serials(DeviceList()), (std::vector<std::string>{"SX00000002"}));
}

TEST_F(DeviceListTest, APublicIdIsHandedOutAgainOnceItsDeviceIsShutDown) {
    Install();
    m_Sx.List("SX00000001");
    m_Sx.List("SX00000002");
    DeviceList();
    ASSERT_EQ(Start("SX00000001"), 1u);
    ASSERT_EQ(Start("SX00000002"), 2u);
    EXPECT_EQ(Symbol<ERR_CODE (*)(DWORD)>("ShutDown")(2), 0u);
    std::vector<DeviceListStruct> list = DeviceList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].DeviceID, 0u) << "the refresh found it shut down";
    EXPECT_EQ(LogLines::Count("## UpdateDeviceList resets DeviceID of 1"), 1u);
    ERR_CODE code = 9;
    EXPECT_EQ(Start("SX00000002", &code), 2u) << code;
}

TEST_F(DeviceListTest, AListThatWouldPassNinetySixEntriesAnswers4) {
    Install({Sx::Full, Qm::Double, true});
    ASSERT_EQ(Call0("SkApiLoad"), 1u);
    void* sw = EngineHandle("libSwEngine.so");
    ASSERT_NE(sw, nullptr);
    auto swAdd = reinterpret_cast<void (*)(const char*)>(dlsym(sw, "SwStandIn_AddDevice"));
    ASSERT_NE(swAdd, nullptr);
    for (int i = 1; i <= 32; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SX%08d", i);
        m_Sx.List(serial);
        std::snprintf(serial, sizeof serial, "QM%08d", i);
        m_Qm.List(serial);
        std::snprintf(serial, sizeof serial, "SW%08d", i);
        swAdd(serial);
    }
    ERR_CODE code = 9;
    EXPECT_EQ(DeviceList(&code).size(), 96u);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(Start("SX00000001"), 1u);
    // One more device while the started one stays listed: the 97th entry does not fit.
    m_Sx.RemoveDevice("SX00000001");
    m_Sx.List("SX00000033");
    DeviceList(&code);
    EXPECT_EQ(code, SKAPI_ERR_INTERNAL);
    dlclose(sw);
}

TEST_F(DeviceListTest, ACapacityBelowTheEntriesCopiesThatMany) {
    Install();
    for (const char* serial : {"SX00000001", "SX00000002", "SX00000003"})
        m_Sx.List(serial);
    DeviceListStruct list[2] = {};
    DWORD count = 0;
    ASSERT_EQ(m_Api->SKAPI_SkApiGetDeviceList(list, 2, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(list[1].DeviceSerialNumber, "SX00000002");
}

TEST_F(DeviceListTest, EngineAnswersPastTheirBoundsStayInBounds) {
    Install();
    // Eleven characters and no NUL, and a count above the array's capacity.
    m_Sx.List("ABCDEFGHIJK");
    m_Sx.List("LMNOPQRSTUV");
    m_Sx.SetReportedCount(40);
    ERR_CODE code = 9;
    const std::vector<DeviceListStruct> list = DeviceList(&code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Serials(list), (std::vector<std::string>{"ABCDEFGHIJ", "LMNOPQRSTU"}));
    ASSERT_EQ(Start("ABCDEFGHIJ"), 1u);
    EXPECT_TRUE(m_Sx.Called("devfunc029(ABCDEFGHIJ, ptr, ptr)"));
}

// An application whose log callback resolves a device id on another thread and waits for it, while
// a refresh asks the engines: the refresh must not hold the list across the engine's log lines.
struct ResolvingApplication {
    ERR_CODE (*getState)(DWORD, DWORD*) = nullptr;
    SxDouble_Log_fn engineLog = nullptr;
    DWORD id = 0;
    std::thread::id refreshing;
    std::atomic<int> answered{0};
    std::atomic<int> timedOut{0};
    std::mutex m;
    std::condition_variable ended;
    int running = 0;
};
ResolvingApplication* g_Application = nullptr;

// Only the refresh's own calls log; the resolution's call into the engine does not.
void EngineLogsDuringRefresh() {
    if (std::this_thread::get_id() == g_Application->refreshing)
        g_Application->engineLog("engine line during the refresh");
}

void ResolvingCallback(char* line) {
    ResolvingApplication& app = *g_Application;
    if (std::strstr(line, "engine line during the refresh") == nullptr)
        return;
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(app.m);
        ++app.running;
    }
    std::thread([&app, answer] {
        DWORD state = 0;
        app.getState(app.id, &state);
        {
            std::lock_guard lock(answer->m);
            answer->done = true;
        }
        answer->cv.notify_all();
        std::lock_guard lock(app.m);
        --app.running;
        app.ended.notify_all();
    }).detach();
    std::unique_lock lock(answer->m);
    if (answer->cv.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; }))
        ++app.answered;
    else
        ++app.timedOut;
}

TEST_F(DeviceListTest, ALogCallbackThatResolvesADeviceOnAnotherThreadDuringARefreshDoesNotDeadlock) {
    Install();
    m_Sx.List("SX00000001");
    DeviceList();
    ResolvingApplication app;
    app.getState = Symbol<ERR_CODE (*)(DWORD, DWORD*)>("GetDeviceState");
    app.engineLog = m_Sx.Log;
    ASSERT_NE(app.getState, nullptr);
    app.id = Start("SX00000001");
    ASSERT_EQ(app.id, 1u);
    app.refreshing = std::this_thread::get_id();
    g_Application = &app;
    EXPECT_EQ(m_Api->SKAPI_SkApiSetLogCallback(&ResolvingCallback), 1u);
    m_Sx.SetRefreshHook(&EngineLogsDuringRefresh);
    ERR_CODE code = 9;
    const std::vector<DeviceListStruct> list = DeviceList(&code);
    m_Sx.SetRefreshHook(nullptr);
    EXPECT_EQ(m_Api->SKAPI_SkApiSetLogCallback(&LogLines::Callback), 1u);
    {
        // Whatever the outcome, no resolving thread outlives the test.
        std::unique_lock lock(app.m);
        app.ended.wait_for(lock, std::chrono::seconds(30), [&] { return app.running == 0; });
        ASSERT_EQ(app.running, 0);
    }
    g_Application = nullptr;
    EXPECT_EQ(code, 0u);
    // devfunc071 and devfunc027 of the started device each logged once.
    EXPECT_EQ(app.answered.load(), 2);
    EXPECT_EQ(app.timedOut.load(), 0) << "a resolution waited for the refresh that waited for it";
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DeviceID, 1u) << "the started device keeps its id";
    EXPECT_EQ(list[0].Connected, 1u);
}

} // namespace
} // namespace pellix::test::scryon
