// The step protocol over a slot, the image list of collecting steps and the owned byte buffer.
#include "PixvoKorrin/Chain.h"
#include "MrlIp/MrlLogger.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

// A step that records the protocol calls it receives, with the height of the image it was given.
class RecordingStep : public CIPBase {
public:
    explicit RecordingStep(std::vector<std::string>& calls, long setInfoResult = 0)
        : m_calls(calls), m_setInfoResult(setInfoResult) {}
    const char* getName() const override { return "Recording"; }
    long IP(CImg& i) override { return note("IP", i); }
    long IPFirst(CImg& i) override { return note("IPFirst", i); }
    long IPMiddle(CImg& i) override { return note("IPMiddle", i); }
    long IPLast(CImg& i) override { return note("IPLast", i); }
    long setInfo(CImg& i, void*) override { return note("setInfo", i, m_setInfoResult); }
    long setInfoFirst(CImg& i, void*) override { return note("setInfoFirst", i, m_setInfoResult); }
    long setInfoMiddle(CImg& i, void*) override { return note("setInfoMiddle", i); }
    long setInfoLast(CImg& i, void*) override { return note("setInfoLast", i); }

private:
    long note(const char* what, CImg& image, long result = 0) {
        m_calls.push_back(std::string(what) + ":" + std::to_string(image.isNull() ? 0 : image.getHeight()));
        return result;
    }
    std::vector<std::string>& m_calls;
    long m_setInfoResult;
};

// The protocol is that of the chain's slots; a minimal chain object gives access to it.
class Driver : public MRT4::CSpecialFilter {};

CImg strip(long height, long width = 8, unsigned char fill = 1) {
    CImg image;
    image.createImg(width, height, 8, 1, 0, 300, 300);
    std::memset(image.getImage(), fill, image.getImageSize());
    return image;
}

struct Mrt4StripController : ::testing::Test {
    std::vector<std::string> calls;
    Driver chain;
    CIPController slot;
    void use(int mode, long setInfoResult = 0) { slot.set(std::make_unique<RecordingStep>(calls, setInfoResult), mode); }
    long run(CImg& image, long state) { return chain.execIP(slot, image, nullptr, state); }
};

} // namespace

TEST_F(Mrt4StripController, StripStepsSeeEveryStripAndCollectingStepsTheJoinedPage) {
    struct Case {
        int mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"setInfoFirst:10", "IPFirst:10", "setInfoMiddle:10", "IPMiddle:10", "setInfoLast:5", "IPLast:5"}},
        {2, {"setInfoFirst:10", "IPFirst:10", "setInfoMiddle:10", "IPMiddle:10", "setInfoLast:5", "IPLast:5"}},
        {4, {"setInfo:25", "IP:25"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        use(c.mode);
        CImg a = strip(10, 8, 1), b = strip(10, 8, 2), last = strip(5, 8, 3);
        EXPECT_EQ(run(a, 1), 0);
        EXPECT_EQ(run(b, 2), 0);
        EXPECT_EQ(a.isNull(), c.mode == 4);
        EXPECT_EQ(run(last, 3), 0);
        EXPECT_EQ(calls, c.expected) << "mode " << c.mode;
        if (c.mode == 4) {
            ASSERT_EQ(last.getHeight(), 25);
            for (long y = 0; y < 25; ++y)
                ASSERT_EQ(last.getImage()[y * 8], y < 10 ? 1 : y < 20 ? 2 : 3);
        }
    }
}

TEST_F(Mrt4StripController, WholePagesSingleLastStripsAndEmptyLastStrips) {
    use(0);
    CImg page = strip(7);
    EXPECT_EQ(run(page, 0), 0);
    CImg only = strip(4);
    EXPECT_EQ(run(only, 3), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"setInfo:7", "IP:7", "setInfo:4", "IP:4"}));
    // An empty last strip reaches a mode 2 step, not a mode 0 step.
    for (int mode : {0, 2}) {
        calls.clear();
        use(mode);
        CImg first = strip(3), empty;
        run(first, 1);
        EXPECT_EQ(run(empty, 3), 0);
        EXPECT_EQ(calls.size(), mode == 2 ? 4u : 2u) << mode;
    }
    CImg any = strip(2);
    EXPECT_EQ(run(any, 5), 4);
}

TEST_F(Mrt4StripController, AFailedSetInfoSkipsTheImageCallAndTheFirstStripStillCounts) {
    use(0, 2);
    CImg page = strip(3);
    EXPECT_EQ(run(page, 0), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"setInfo:3"}));
    calls.clear();
    CImg first = strip(3), second = strip(3);
    EXPECT_EQ(run(first, 1), 2);
    EXPECT_EQ(run(second, 2), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"setInfoFirst:3", "setInfoMiddle:3", "IPMiddle:3"}));
}

TEST_F(Mrt4StripController, AStripThatDoesNotFitTheCollectedPageIsRefusedAndKept) {
    use(4);
    CImg a = strip(10, 8), wrong = strip(10, 9);
    EXPECT_EQ(run(a, 1), 0);
    EXPECT_EQ(run(wrong, 2), 2);
    EXPECT_FALSE(wrong.isNull());
    EXPECT_EQ(wrong.getWidth(), 9);
}

// Every slot call leaves one line in the debug log: the step's name right-aligned in 30
// columns, the state and the result, also for a state the protocol does not know.
TEST_F(Mrt4StripController, EveryCallLogsTheStepTheStateAndTheResult) {
    TempDir dir;
    const std::string path = dir.file("Pixvo.log");
    writeWhole(path, "");
    Mrl::MrlLogger::releaseLogger();
    Mrl::MrlLogger::createLogger(path.c_str());
    use(0, 2);
    CImg page = strip(3), first = strip(3), last = strip(2), odd = strip(2);
    EXPECT_EQ(run(page, 0), 2);
    EXPECT_EQ(run(first, 1), 2);
    EXPECT_EQ(run(last, 3), 0);
    EXPECT_EQ(run(odd, 5), 4);
    EXPECT_EQ(run(odd, -1), 4);
    Mrl::MrlLogger::releaseLogger();
    std::vector<std::string> logged;
    std::istringstream in(readWhole(path));
    for (std::string line; std::getline(in, line);)
        logged.push_back(line);
    const std::string name = std::string(30 - 9, ' ') + "Recording";
    EXPECT_EQ(logged, (std::vector<std::string>{name + ".IP[0] return 2", name + ".IP[1] return 2",
                                                name + ".IP[3] return 0", name + ".IP[5] return 4",
                                                name + ".IP[-1] return 4"}));
    // An unknown state reaches no step operation.
    EXPECT_EQ(calls, (std::vector<std::string>{"setInfo:3", "setInfoFirst:3", "setInfoLast:2", "IPLast:2"}));
}

TEST(Mrt4ImageList, JoinsStripsInOrderAndRefusesOtherWidths) {
    CImgList list;
    CImg a = strip(10, 8, 1), b = strip(10, 8, 2), c = strip(5, 8, 3), other = strip(4, 9, 4), empty;
    EXPECT_TRUE(list.PushBack(a));
    EXPECT_TRUE(list.PushBack(b));
    EXPECT_TRUE(list.PushBack(empty));
    EXPECT_FALSE(list.PushBack(other));
    EXPECT_FALSE(other.isNull());
    EXPECT_TRUE(list.PushBack(c));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.summary().lHeight, 25);
    EXPECT_EQ(list.summary().tImageSize, 200u);
    CImg page;
    list.SpliceAndPopAll(page);
    ASSERT_EQ(page.getHeight(), 25);
    EXPECT_EQ(page.getImage()[0], 1);
    EXPECT_EQ(page.getImage()[8 * 10], 2);
    EXPECT_EQ(page.getImage()[8 * 24 + 7], 3);
    EXPECT_EQ(list.count(), 0u);
    list.PopAll();
    EXPECT_EQ(list.summary().dwSize, 104u);
    EXPECT_EQ(list.summary().lHeight, 0);
    // An empty list leaves the image as it is.
    CImg untouched = strip(2);
    list.SpliceAndPopAll(untouched);
    EXPECT_EQ(untouched.getHeight(), 2);
}

TEST(Mrt4ImageList, JpegStripsJoinByteForByte) {
    CImgList list;
    CImg a, b;
    ASSERT_TRUE(a.createJpg(100, 8, 3, 300, 300, 3));
    ASSERT_TRUE(b.createJpg(100, 8, 3, 300, 300, 2));
    std::memcpy(a.getImage(), "abc", 3);
    std::memcpy(b.getImage(), "de", 2);
    ASSERT_TRUE(list.PushBack(a));
    ASSERT_TRUE(list.PushBack(b));
    CImg page;
    list.SpliceAndPopAll(page);
    ASSERT_EQ(page.getImageSize(), 5u);
    EXPECT_EQ(page.getRGBOrder(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.getImage()), 5), "abcde");
}

TEST(Mrt4Raster, SizeZeroKeepsTheBytesAndClearEmpties) {
    CMrlRaster raster;
    ASSERT_TRUE(raster.SetSize(16));
    EXPECT_EQ(raster.GetSize(), 16u);
    unsigned char* held = raster.GetPtr();
    held[3] = 9;
    EXPECT_FALSE(raster.SetSize(0));
    EXPECT_EQ(raster.GetPtr(), held);
    EXPECT_EQ(raster.GetSize(), 16u);
    EXPECT_EQ(raster.GetPtr()[3], 9);
    raster.Clear();
    EXPECT_EQ(raster.GetPtr(), nullptr);
    EXPECT_EQ(raster.GetSize(), 0u);
    raster.Clear();
    EXPECT_EQ(raster.GetSize(), 0u);
}

TEST(Mrt4DoNothingStep, AnswersZeroInEveryStateAndLeavesTheImage) {
    CIPDummy dummy;
    EXPECT_STREQ(dummy.getName(), "IPDummy");
    CImg image = strip(3);
    unsigned char* pixels = image.getImage();
    int record = 5;
    for (auto call : {&CIPBase::IP, &CIPBase::IPFirst, &CIPBase::IPMiddle, &CIPBase::IPLast})
        EXPECT_EQ((dummy.*call)(image), 0);
    for (auto call : {&CIPBase::setInfo, &CIPBase::setInfoFirst, &CIPBase::setInfoMiddle, &CIPBase::setInfoLast})
        EXPECT_EQ((dummy.*call)(image, &record), 0);
    EXPECT_EQ(image.getImage(), pixels);
    EXPECT_EQ(record, 5);
}
