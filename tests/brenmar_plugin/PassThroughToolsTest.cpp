// The pass-through commands on stored images, image records, code lines and image quality,
// against the double: the exact call each makes, the answer it builds, and the arguments it
// refuses before the library sees them.

#include "BrenmarTestSupport.h"
#include "PassThroughCall.h"
#include "PluginMain.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <mutex>

namespace pellix::test::brenmar {
namespace {

class ReplyHost : public PellixInterface {
public:
    void SendPassThroughMessage(std::string, std::string xml) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (xml.find("<PassThroughReturn>") != std::string::npos)
            reply = Value(xml, "/PassThroughReturn/Return");
    }
    std::mutex mutex;
    std::string reply;
};

class PassThroughToolsTest : public TempHomeTest {
protected:
    void SetUp() override {
        InstallDriver(home() / "program", Driver::Exported);
        ASSERT_TRUE(m_Double.Attach(home() / "program/drivers/libBRMAPI.so"));
        WriteFile(home() / "data/drivers/keldscan.ini", "[MISCELLANEOUS]\n");
        m_Plugin = std::make_unique<PluginMain>(PluginMain::Version);
        m_Plugin->UsePellixInterface(&m_Host);
        ASSERT_TRUE(m_Plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + (home() / "data").string() +
                                               "</LocalDataDirectory><LocalProgramDirectory>" +
                                               (home() / "program").string() + "</LocalProgramDirectory></InitializePlugin>"));
        ASSERT_TRUE(m_Plugin->InitializeDevices());
    }
    void TearDown() override {
        if (m_Plugin)
            m_Plugin->ShutdownPlugin();
        m_Plugin.reset();
        m_Double.Detach();
    }
    std::string Pass(const std::string& method, const std::vector<std::string>& args, int count = AllArgs) {
        const std::string xml = PassThroughCall(method, args, count);
        {
            std::lock_guard<std::mutex> lock(m_Host.mutex);
            m_Host.reply = "(no reply)";
        }
        m_Plugin->ReceivePassThroughMessage("SN", xml);
        std::lock_guard<std::mutex> lock(m_Host.mutex);
        return m_Host.reply;
    }
    // The calls since the last clear, without the scanner type queries of the binding.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const std::string& line : m_Double.CallLines())
            if (line.rfind("KELDGetParam(167)", 0) != 0)
                calls.push_back(line);
        return calls;
    }

    ReplyHost m_Host;
    DoubleControl m_Double;
    std::unique_ptr<PluginMain> m_Plugin;
};

// The 32 results the double's analyses write, entry i being i - 1, as the answer lists them.
std::string DoubleResults() {
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += "," + std::to_string(i - 1);
    return text;
}

const std::vector<std::string> Twelve = {"a.tif", "1", "2", "area", "4294967301", "6", "7", "8", "9", "10", "11", "12"};

TEST_F(PassThroughToolsTest, EachCommandCallsTheLibraryInItsOrderAndAnswers) {
    const struct {
        std::string method;
        std::vector<std::string> args;
        int count;
        std::vector<std::string> script; // double commands before the call
        std::vector<std::string> calls;
        std::string answer;
    } cases[] = {
        // Not exported by this library.
        {"KeldCloseImageWindow", {"1"}, 1, {}, {}, "-1"},
        {"keldsizeimagewindow", {"1"}, 1, {}, {}, "-1"},
        {"KELDSetImageMultPage", {"a.tif", "1", "2"}, 3, {}, {}, "-1"},
        // Stored files; 16-bit arguments and results.
        {"KELDGetTiffPages", {"/img/a.tif"}, 1, {"result KELDGetTiffPages 3"}, {"KELDGetTiffPages(\"/img/a.tif\")"}, "3"},
        {"KELDGetTiffPages", {std::string(256, 'n')}, 1, {}, {}, "-102"},
        {"KELDCropFile", {"a.tif", "b.tif", "65537"}, 3, {}, {"KELDCropFile(\"a.tif\", \"b.tif\", 1)"}, "0"},
        {"KELDCropFile", {"a.tif", "b.tif"}, 2, {}, {}, "(no reply)"},
        {"KELDCombineTIFFS", {"a.tif", "b.tif"}, 2, {"result KELDCombineTIFFS 65433"},
         {"KELDCombineTIFFS(\"a.tif\", \"b.tif\")"}, "-103"},
        {"KELDCopyFile", {"a.tif", "c.tif"}, 2, {}, {"KELDCopyFile(\"a.tif\", \"c.tif\")"}, "0"},
        // Image records and conversions.
        {"BRMLoadImage", {"MD:4096", "2", "140737488355328", "1000"}, 4, {},
         {"BRMLoadImage(MD, 2, @140737488355328, 1000)"}, "0"},
        {"KELDCompressImage", {"out.tif", "4096"}, 2, {}, {"KELDCompressImage(\"out.tif\", @4096)"}, "0"},
        {"KELDCompressImageGray", {"out.jpg", "4096", "75"}, 3, {"result KELDCompressImageGray -552"},
         {"KELDCompressImageGray(\"out.jpg\", @4096, 75)"}, "-552"},
        {"funcConvGrayImageEdgeDetectBW", {"4096", "p", "3", "4"}, 4, {},
         {"funcConvGrayImageEdgeDetectBW(@4096, \"p\", 3, 4)"}, "0"},
        {"KELDGraySaturate", {"4096", "10", "240", "3", "50"}, 5, {}, {"KELDGraySaturate(@4096, 10, 240, 3, 50)"}, "0"},
        {"ConvertRGBToGray", {"4096", "8192", "8", "0"}, 4, {}, {"ConvertRGBToGray(@4096, @8192, 8, 0)"}, "0"},
        // Code lines.
        {"KELDUpdateMicrLine", {"a.tif", "T1T", "3"}, 3, {}, {"KELDUpdateMicrLine(\"a.tif\", \"T1T\", 3)"}, "0"},
        {"KELDSetMicrLine", {"a.tif", "0", "T1T", "3", "b.tif"}, 5, {},
         {"KELDSetMicrLine(\"a.tif\", 0, \"T1T\", 3, \"b.tif\")"}, "0"},
        {"KELDGetMicrLine", {"a.tif", "0"}, 2, {"output KELDGetMicrLine T12T 100%d"},
         {"KELDGetMicrLine(\"a.tif\", 0, *, 255)"}, "T12T 100%d"},
        {"KELDGetMicrLine", {"a.tif", "1"}, 2, {"result KELDGetMicrLine -315"}, {"KELDGetMicrLine(\"a.tif\", 1, *, 255)"},
         "-315"},
        {"VerifyMicr", {"T1?T", "T12T", "4096", "0"}, 4, {"output VerifyMicr T12T", "result VerifyMicr -5"},
         {"VerifyMicr(\"T1?T\", \"T12T\", @4096, *, 0)"}, "T12T"},
        {"VerifyMicr", {"T1?T", "", "4096", "0"}, 4, {}, {"VerifyMicr(\"T1?T\", \"\", @4096, *, 0)"}, "0"},
        {"FindE13BMicrMem", {"4096"}, 1, {"output FindE13BMicrMem 12|9 7"}, {"FindE13BMicrMem(@4096, *, *)"}, "0,12,9,7"},
        {"FindE13BMicr", {"a.tif", "0", "1"}, 3, {"output FindE13BMicr 12|9 -3 55"},
         {"FindE13BMicr(\"a.tif\", 0, 1, *, *)"}, "0,12,9,-3"},
        {"FindE13BMicr", {"a.tif", "0", "1"}, 3, {}, {"FindE13BMicr(\"a.tif\", 0, 1, *, *)"}, "0,"},
        {"FindE13BMicr", {"gone.tif", "0", "1"}, 3, {"output FindE13BMicr 12|9 7", "result FindE13BMicr -103"},
         {"FindE13BMicr(\"gone.tif\", 0, 1, *, *)"}, "-103"},
        // Image quality analysis: Arg5 keeps its low 32 bits.
        {"IQAStatus", Twelve, 12, {"output IQAStatus a,b|c|d"},
         {"IQAStatus(\"a.tif\", 1, 2, \"area\", 5, 6, 7, 8, *, *, *, 9, 10, 11, 12, *)"}, "0,a,b,c" + DoubleResults()},
        {"IQAStatus", Twelve, 11, {}, {}, "(no reply)"},
        {"IQAStatus", Twelve, 12, {"result IQAStatus -103"},
         {"IQAStatus(\"a.tif\", 1, 2, \"area\", 5, 6, 7, 8, *, *, *, 9, 10, 11, 12, *)"}, "-103,," + DoubleResults()},
        {"IQAStatusStart", Twelve, 12, {"output IQAStatusStart x|y|z"},
         {"IQAStatusStart(\"a.tif\", 1, 2, \"area\", 5, 6, 7, 8, *, *, *, 9, 10, 11, 12)"}, "0,x,y"},
        {"IQAStatusGrayStart", Twelve, 12, {},
         {"IQAStatusGrayStart(\"a.tif\", 1, 2, \"area\", 5, 6, 7, 8, *, *, *, 9, 10, 11, 12)"}, "0,,"},
        {"IQAStatusGray", {"g.jpg", "4096", "4294967299", "4", "5", "6", "7", "8", "9", "10"}, 10,
         {"output IQAStatusGray p|q"}, {"IQAStatusGray(\"g.jpg\", @4096, 3, 4, 5, 6, *, *, *, 7, 8, 9, 10, *)"},
         "0,p,q" + DoubleResults()},
        {"IQAStatusGray", {"g.jpg", "4096", "3", "4", "5", "6", "7", "8", "9"}, 9, {}, {}, "(no reply)"},
        {"IQAStatusGray", {"g.jpg", "0", "3", "4", "5", "6", "7", "8", "9", "10"}, 10, {},
         {"IQAStatusGray(\"g.jpg\", @0, 3, 4, 5, 6, *, *, *, 7, 8, 9, 10, *)"}, "0,," + DoubleResults()},
        {"GetIQAStatus", {"4"}, 1, {}, {"GetIQAStatus(4)"}, "3"},
        {"GetIQAStatus", {"32"}, 1, {}, {"GetIQAStatus(32)"}, "-1"},
        {"IQAVerifySizeDocument", {"0", "a.tif", "0", "b.tif", "5"}, 5, {"result IQAVerifySizeDocument 2"},
         {"IQAVerifySizeDocument(@0, \"a.tif\", @0, \"b.tif\", 5)"}, "2"},
        {"IQAVerifySizeDocument", {"4096", "", "8192", "", "5"}, 5, {},
         {"IQAVerifySizeDocument(@4096, \"\", @8192, \"\", 5)"}, "0"},
        {"SetStandardCheckSizes", {"0", "4096", "8192", "5"}, 4, {}, {"SetStandardCheckSizes(0, @4096, @8192, 5)"}, "-552"},
        {"SetStandardCheckSizes", {"2", "4096", "8192", "5"}, 4, {}, {"SetStandardCheckSizes(2, @4096, @8192, 5)"}, "0"},
        {"SetStandardCheckSizeIndex", {"0", "0", "1700", "800", "20"}, 5, {},
         {"SetStandardCheckSizeIndex(0, 0, 1700, 800, 20)"}, "0"},
        {"SetStandardCheckSizeIndex", {"1", "32", "1700", "800", "20"}, 5, {},
         {"SetStandardCheckSizeIndex(1, 32, 1700, 800, 20)"}, "-552"},
        {"KELDAPICheckDensity", {}, 0, {}, {"KELDAPICheckDensity(*, *)"}, "-7,123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.count) + (c.script.empty() ? "" : " " + c.script[0]));
        ASSERT_EQ(m_Double.Do("reset"), 0);
        for (const std::string& line : c.script)
            ASSERT_EQ(m_Double.Do(line), 0) << line;
        EXPECT_EQ(Pass(c.method, c.args, c.count), c.answer);
        EXPECT_EQ(Calls(), c.calls);
    }
}

// An address that is no decimal number within the address range, or 0, never reaches the
// library: the command answers the library's bad-parameter code.
TEST_F(PassThroughToolsTest, AddressArgumentsThatNameNoBufferAreRefused) {
    const struct {
        std::string method;
        std::vector<std::string> args;
        std::vector<size_t> addresses; // indexes into args
    } commands[] = {
        {"BRMLoadImage", {"a.tif", "0", "4096", "100"}, {2}},
        {"KELDCompressImage", {"a.tif", "4096"}, {1}},
        {"KELDCompressImageGray", {"a.jpg", "4096", "0"}, {1}},
        {"funcConvGrayImageEdgeDetectBW", {"4096", "", "0", "0"}, {0}},
        {"KELDGraySaturate", {"4096", "0", "0", "0", "0"}, {0}},
        {"ConvertRGBToGray", {"4096", "4096", "8", "0"}, {0, 1}},
        {"VerifyMicr", {"T1T", "T1T", "4096", "0"}, {2}},
        {"FindE13BMicrMem", {"4096"}, {0}},
        {"IQAStatusGray", {"g.jpg", "4096", "0", "0", "0", "0", "0", "0", "0", "0"}, {1}},
        {"SetStandardCheckSizes", {"1", "4096", "4096", "0"}, {1, 2}},
        {"IQAVerifySizeDocument", {"4096", "a", "4096", "b", "0"}, {0, 2}},
    };
    const char* refused[] = {"", "abc", "-5", " 5", "5x", "0", "18446744073709551616"};
    for (const auto& command : commands)
        for (size_t index : command.addresses)
            for (const char* text : refused) {
                // 0 there means "read the file".
                if ((command.method == "IQAVerifySizeDocument" || command.method == "IQAStatusGray") &&
                    std::string(text) == "0")
                    continue;
                SCOPED_TRACE(command.method + " Arg" + std::to_string(index + 1) + " \"" + text + "\"");
                std::vector<std::string> args = command.args;
                args[index] = text;
                m_Double.Do("clear");
                EXPECT_EQ(Pass(command.method, args), "-102");
                EXPECT_EQ(Calls(), std::vector<std::string>{});
            }
    // A command whose count leaves out its address reads it as empty text, and refuses it.
    m_Double.Do("clear");
    EXPECT_EQ(Pass("BRMLoadImage", {"a.tif", "0", "4096", "100"}, 4), "0");
    EXPECT_EQ(Pass("KELDGraySaturate", {}, 5), "-102");
    EXPECT_EQ(Calls(), std::vector<std::string>{"BRMLoadImage(\"a.tif\", 0, @4096, 100)"});
}

} // namespace
} // namespace pellix::test::brenmar
