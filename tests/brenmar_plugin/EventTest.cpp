// The manual-reset event the LQ plug-in's threads wait on, and the base class: its options, its
// feed request's end with the device state, and its /NewImage document.

#include "EarlyLogHome.h"
#include "LQPluginBase.h"
#include "Thread/QdrEvent.h"
#include "TolvanTestSupport.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::test::brenmar {
namespace {

using namespace std::chrono_literals;

TEST(BrenmarEvent, ASetBeforeTheWaitIsNotLostAndStaysUntilReset) {
    QDR::Event event(true);
    EXPECT_FALSE(event.Wait(0ul));
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait());
    EXPECT_TRUE(event.Wait(0ul)) << "waiting does not reset";
    event.Reset();
    EXPECT_FALSE(event.Wait(0ul));
}

TEST(BrenmarEvent, OneSetReleasesEveryWaiter) {
    QDR::Event event(true);
    std::atomic<int> released{0};
    std::thread first([&] { released += event.Wait() ? 1 : 0; });
    std::thread second([&] { released += event.Wait() ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(released, 0);
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(released, 2);
}

TEST(BrenmarEvent, ATimedWaitEndsWhenSetOrWhenTheTimeIsUp) {
    QDR::Event event(true);
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        event.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.Wait(5000ul));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    setter.join();
    QDR::Event never(true);
    EXPECT_FALSE(never.Wait(30ul));
}

// The longest waits a caller can ask for lie past the clock's range: they wait for the set, not
// end at once as if the time were up.
TEST(BrenmarEvent, ATimedWaitBeyondTheClocksRangeStillWaitsForTheSet) {
    for (unsigned long longest : {ULONG_MAX, ULONG_MAX / 2, static_cast<unsigned long>(INT64_MAX / 1000000) + 1}) {
        SCOPED_TRACE(longest);
        QDR::Event event(true);
        std::atomic<bool> set{false};
        std::thread setter([&] {
            std::this_thread::sleep_for(20ms);
            set = true;
            event.Set();
        });
        EXPECT_TRUE(event.Wait(longest));
        EXPECT_TRUE(set) << "the wait ended before the set";
        setter.join();
    }
}

class ImageDocumentBase : public BrenmarLQ::PluginBase {
public:
    ImageDocumentBase() : BrenmarLQ::PluginBase("4.0.0") {}
    // The image flags after EnableOptions with these generic options.
    std::string Flags(const std::string& optionalDevices) {
        EnableOptions("SN", "<GenericOptions><OptionalDevices>" + optionalDevices + "</OptionalDevices></GenericOptions>", "");
        std::string out = m_NeedImaging ? "I" : "-";
        for (const std::atomic<bool>* flag : {&m_NeedImage1, &m_NeedImage2, &m_NeedImage3, &m_NeedImage4})
            out += *flag ? "1" : "0";
        out += m_NeedFrontImages ? "F" : "-";
        out += m_NeedRearImages ? "R" : "-";
        return out;
    }
};

TEST(BrenmarPluginBase, ReadsTheImageOptionsAsTheCoreSendsThem) {
    ImageDocumentBase base;
    std::string allFalse = "<NeedImaging>true</NeedImaging>";
    for (const char* side : {"Front", "Rear"})
        for (int i = 1; i <= 4; ++i)
            allFalse += std::string("<Need") + side + "Image" + std::to_string(i) + ">false</Need" + side + "Image" +
                        std::to_string(i) + ">";
    EXPECT_EQ(base.Flags(allFalse), "-0000--") << "no single image wanted";
    EXPECT_EQ(base.Flags("<NeedImaging>false</NeedImaging><NeedFrontImage1>true</NeedFrontImage1>"), "-0000--");
    EXPECT_EQ(base.Flags("<NeedImaging>TRUE</NeedImaging><NeedRearImage4>True</NeedRearImage4>"), "I0001-R");
    EXPECT_EQ(base.Flags("<NeedImaging>true</NeedImaging><NeedFrontImage2>1</NeedFrontImage2><NeedRearImage3>yes</NeedRearImage3>"),
              "-0000--") << "only a text reading true counts";
}

TEST(BrenmarPluginBase, InitializesOnlyWithAHostAndKeepsBothFolders) {
    ImageDocumentBase base;
    EXPECT_FALSE(base.InitializePlugin("<InitializePlugin><LocalDataDirectory>/d</LocalDataDirectory></InitializePlugin>"));
    PellixInterface host;
    base.UsePellixInterface(&host);
    EXPECT_TRUE(base.InitializePlugin("<InitializePlugin></InitializePlugin>"));
    EXPECT_EQ(base.LocalDataDirectory(), "");
    EXPECT_EQ(base.ProgramDirectory(), "");
    EXPECT_TRUE(base.InitializePlugin("<InitializePlugin><LocalDataDirectory>/d</LocalDataDirectory>"
                                      "<LocalProgramDirectory>/p</LocalProgramDirectory></InitializePlugin>"));
    EXPECT_EQ(base.LocalDataDirectory(), "/d");
    EXPECT_EQ(base.ProgramDirectory(), "/p");
}

// The core's side of the base class's two callbacks.
class StopHost : public PellixInterface {
public:
    void FeedingStopped(std::string id, PellixFeedSources source, PellixFeedingStoppedReasons reason) override {
        Add("FeedingStopped " + id + " " + std::to_string(source) + " " + std::to_string(reason));
        if (inside)
            std::exchange(inside, nullptr)();
    }
    void DeviceIsIdle(std::string id) override { Add("DeviceIsIdle " + id); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }
    // Run once inside the next FeedingStopped, on the message thread.
    std::function<void()> inside;

private:
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(line));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Waits until every message posted before has run.
bool Settle(ImageDocumentBase& base) {
    // The message's task keeps the event alive until its Set has returned.
    const auto done = std::make_shared<QDR::Event>(true);
    base.AddMessageToMap(3000, [done](QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE) { done->Set(); });
    base.PutMessage(3000, nullptr, nullptr);
    return done->Wait(10000);
}

TEST(BrenmarPluginBase, EachStopReachesTheCoreAndTheIdleDeviceFollowsUnlessANewRequestRuns) {
    ImageDocumentBase base;
    StopHost host;
    base.UsePellixInterface(&host);
    base.SetDeviceId("SN");
    const tolvan::LogMark mark(EarlyRingName());
    const auto line = [](PellixFeedSources source, PellixFeedingStoppedReasons reason) {
        return "FeedingStopped SN " + std::to_string(source) + " " + std::to_string(reason);
    };

    // A stop without a start names no feed source.
    base.SetDeviceState("SN", DeviceState_ReadyToChangeOptions);
    base.FeedingStopped(FeedStopRequested);
    ASSERT_TRUE(Settle(base));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{line(static_cast<PellixFeedSources>(-1), FeedStopRequested),
                                                      "DeviceIsIdle SN"}));
    EXPECT_EQ(base.GetDeviceState("SN"), DeviceState_Idle);
    EXPECT_TRUE(mark.Has("Changing device(SN) state from DeviceState_Disconnected to DeviceState_Idle"))
        << "the state set around the log line is not its from-state";

    // A request started from inside the stop is running when the idle message comes.
    ASSERT_TRUE(base.StartFeeding("SN", FeedSourceMergeHopper, 3));
    host.inside = [&] { EXPECT_TRUE(base.StartFeeding("SN", FeedSourceMainHopper, 1)); };
    base.FeedingStopped(MergeHopperEmpty);
    ASSERT_TRUE(Settle(base));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{line(FeedSourceMergeHopper, MergeHopperEmpty)}));
    EXPECT_EQ(base.GetDeviceState("SN"), DeviceState_Feeding);

    base.FeedingStopped(FeedRequestFinished);
    ASSERT_TRUE(Settle(base));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{line(FeedSourceMainHopper, FeedRequestFinished), "DeviceIsIdle SN"}));
    EXPECT_EQ(base.GetDeviceState("SN"), DeviceState_Idle);
    EXPECT_EQ(mark.Count("Changing device(SN) state from DeviceState_Idle to DeviceState_Idle"), 1u);
    base.ShutdownPlugin();
}

std::string Value(const std::string& xml, const char* path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

TEST(BrenmarNewImageDocument, NamesSideAndColourTypeIncludingTheUltravioletKinds) {
    ImageDocumentBase base;
    const std::string xml = base.CreateNewImageXmlString("17", TransportRear, static_cast<PellixImageColorTypes>(4));
    EXPECT_EQ(Value(xml, "/NewImage/ItemNumber"), "17");
    EXPECT_EQ(Value(xml, "/NewImage/Side"), "Rear");
    EXPECT_EQ(Value(xml, "/NewImage/Side#"), "1");
    EXPECT_EQ(Value(xml, "/NewImage/ColorType"), "BitonalUV");
    EXPECT_EQ(Value(xml, "/NewImage/ColorType#"), "4");
    const std::pair<int, const char*> names[] = {{0, "Bitonal"}, {1, "Grayscale"}, {2, "Color"},      {3, "Ultraviolet"},
                                                 {5, "GrayscaleUV"}, {6, "Color"},  {-1, "Color"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(Value(base.CreateNewImageXmlString("1", TransportFront, static_cast<PellixImageColorTypes>(type)),
                        "/NewImage/ColorType"),
                  name)
            << type;
    EXPECT_EQ(BrenmarLQ::PluginBase::GetDeviceStateString(static_cast<PellixDeviceStates>(9)), "Device state Unknown(9)");
}

} // namespace
} // namespace pellix::test::brenmar
