// The manual-reset event the LQ plug-in's threads wait on, and the base class's /NewImage document.

#include "LQPluginBase.h"
#include "Thread/QdrEvent.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

class ImageDocumentBase : public BrenmarLQ::PluginBase {
public:
    ImageDocumentBase() : BrenmarLQ::PluginBase("4.0.0") {}
};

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
