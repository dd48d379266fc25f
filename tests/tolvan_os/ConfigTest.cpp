// The configuration file reader, the log switches read from it, and the SX engine's configuration.

#include "ConfigurationData.h"
#include "FifoReleaser.h"
#include "OsTestSupport.h"
#include "SxConfigurationData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tolvan::test;
using SXEngine::SxConfigurationData;

namespace {

class OsConfig : public ::testing::Test {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }
};

struct IntRead {
    int result;
    unsigned int value;
};

IntRead ReadInt(const char* keyPath, const char* name, unsigned int defaultValue = 3) {
    IntRead read{0, 0};
    read.result = cmnReadConfigurationInt(keyPath, name, defaultValue, &read.value);
    return read;
}

struct StringRead {
    int result;
    std::string value;
    unsigned int size;
};

StringRead ReadString(const char* keyPath, const char* name, unsigned int capacity = 256,
                      const char* defaultValue = "dflt") {
    std::vector<char> buffer(capacity + 1, '#');
    StringRead read{0, "", capacity};
    read.result = cmnReadConfigurationString(keyPath, name, defaultValue, buffer.data(), &read.size);
    read.value = buffer.data();
    return read;
}

} // namespace

TEST_F(OsConfig, IntegerLinesAsTheReaderTakesThem) {
    const struct {
        const char* file;
        const char* keyPath;
        int result;
        unsigned int value;
    } cases[] = {
        {"Root\\Sub\\Item=5\n", "Root\\Sub\\", 1, 5},
        {"Root\\Sub\\Item=5\n", "Root\\Sub", 1, 5},
        {"Root\\Sub\\Item=5\n", "Root\\Sub/", 1, 5},
        {"Root\\Sub\\Items=5\n", "Root\\Sub", 0, 3},
        {"Root\\Sub\\Item =5\n", "Root\\Sub", 0, 3},
        {"root\\sub\\item=5\n", "Root\\Sub", 0, 3},
        {"Root\\Sub\\Item= 12\n", "Root\\Sub", 1, 12},
        {"Root\\Sub\\Item=12abc\n", "Root\\Sub", 1, 12},
        {"Root\\Sub\\Item=abc\nRoot\\Sub\\Item=7\n", "Root\\Sub", 1, 7},
        {"Root\\Sub\\Item=-1\n", "Root\\Sub", 1, 4294967295u},
        {"Root\\Sub\\Item=+8\n", "Root\\Sub", 1, 8},
        {"Root\\Sub\\Item=1\nRoot\\Sub\\Item=2\n", "Root\\Sub", 1, 1},
        {"Root\\Sub\\Item=\n", "Root\\Sub", 0, 3},
        {"", "Root\\Sub", 0, 3},
    };
    for (const auto& c : cases) {
        ConfigFile file(c.file);
        IntRead read = ReadInt(c.keyPath, "Item");
        EXPECT_EQ(read.result, c.result) << c.file;
        EXPECT_EQ(read.value, c.value) << c.file;
    }
}

TEST_F(OsConfig, LongLineIsReadInPiecesOf255Characters) {
    // The key's text that starts at character 256 is examined as a line of its own.
    ConfigFile file(std::string(255, 'x') + "Root\\Sub\\Item=9\n");
    EXPECT_EQ(ReadInt("Root\\Sub", "Item").value, 9u);
}

TEST_F(OsConfig, StringLinesAsTheReaderTakesThem) {
    const struct {
        const char* file;
        unsigned int capacity;
        int result;
        const char* value;
    } cases[] = {
        {"Root\\Sub\\Item= x\n", 256, 1, " x"},
        {"Root\\Sub\\Item=a b \n", 256, 1, "a b "},
        {"Root\\Sub\\Item=before\tafter\n", 256, 1, "before"},
        {"Root\\Sub\\Item=dos\r\n", 256, 1, "dos"},
        {"Root\\Sub\\Item=\n", 256, 1, ""},
        {"Root\\Sub\\Item=abcdef\n", 4, 1, "abc"},
        {"Root\\Sub\\Item=abcdef\n", 1, 1, ""},
        {"Root\\Sub\\Items=x\n", 256, 0, "dflt"},
        {"Root\\Sub\\Item=first\nRoot\\Sub\\Item=second\n", 256, 1, "first"},
        {"", 3, 0, "df"},
    };
    for (const auto& c : cases) {
        ConfigFile file(c.file);
        StringRead read = ReadString("Root\\Sub", "Item", c.capacity);
        EXPECT_EQ(read.result, c.result) << c.file;
        EXPECT_EQ(read.value, c.value) << c.file;
        EXPECT_EQ(read.size, std::string(c.value).size()) << c.file;
    }
}

TEST_F(OsConfig, SoftwareErrorsOfTheStringReaderLeaveTheCallersBufferAsItWas) {
    ConfigFile file("Root\\Sub\\Item=x\n");
    LogCapture log;
    char buffer[8] = "keep";
    unsigned int size = 0;
    EXPECT_EQ(cmnReadConfigurationString("Root\\Sub", "Item", "d", buffer, &size), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    EXPECT_EQ(cmnReadConfigurationString("Root\\Sub", "Item", nullptr, buffer, &size), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(log.count("-> ERROR  : cmnReadConfigurationString: software error"), 2u);
}

TEST_F(OsConfig, KeyOf256CharactersIsASoftwareErrorAndGivesTheDefault) {
    ConfigFile file("");
    LogCapture log;
    std::string longPath(300, 'k');
    EXPECT_EQ(ReadInt(longPath.c_str(), "Item", 4).value, 4u);
    std::string path250(250, 'k');
    EXPECT_EQ(ReadInt(path250.c_str(), "Item5", 4).value, 4u);
    StringRead read = ReadString(path250.c_str(), "Item5");
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.value, "dflt");
    EXPECT_EQ(log.count("-> ERROR  : cmnReadConfigurationInt: software error"), 2u);
    EXPECT_EQ(log.count("-> ERROR  : cmnReadConfigurationString: software error"), 1u);
    // 250 characters, a backslash and a name of four: 255 in all, still a key.
    EXPECT_EQ(ReadInt(path250.c_str(), "Item", 4).result, 0);
    EXPECT_EQ(log.count("can't read '" + path250 + "\\Item' value. Default value (4) assigned."), 1u);
}

TEST_F(OsConfig, EveryOutcomeIsLoggedWithItsKind) {
    ConfigFile file("Root\\Sub\\Found=-2\nRoot\\Sub\\Text=hello\n");
    LogCapture log;
    ReadInt("Root\\Sub", "Found");
    ReadInt("Root\\Sub", "Missing", 7);
    ReadString("Root\\Sub", "Text");
    ReadString("Root\\Sub", "Gone");
    EXPECT_EQ(log.count("-> MESS   : cmnReadConfigurationInt: 'Root\\Sub\\Found'=4294967294"), 1u);
    EXPECT_EQ(
        log.count("-> WARN   : cmnReadConfigurationInt: can't read 'Root\\Sub\\Missing' value. Default value "
                  "(7) assigned."),
        1u);
    EXPECT_EQ(log.count("-> MESS   : cmnReadConfigurationString: 'Root\\Sub\\Text'=hello"), 1u);
    EXPECT_EQ(
        log.count("-> WARN   : cmnReadConfigurationString: can't read 'Root\\Sub\\Gone' value. Default value "
                  "(dflt) assigned."),
        1u);
}

TEST_F(OsConfig, MissingFileGivesTheDefaultAndAnErrorNamingTheFileOnEveryCall) {
    ConfigFile file("");
    file.remove();
    LogCapture log;
    EXPECT_EQ(ReadInt("Root\\Sub", "Item", 11).value, 11u);
    EXPECT_EQ(ReadInt("Root\\Sub", "Item", 11).result, 0);
    EXPECT_EQ(ReadString("Root\\Sub", "Item").value, "dflt");
    const std::string path = file.path().string();
    EXPECT_EQ(log.count("-> ERROR  : cmnReadConfigurationInt: can't open file '" + path +
                        "'. Default value (11) assigned."),
              2u);
    EXPECT_EQ(log.count("-> ERROR  : cmnReadConfigurationString: can't open file '" + path +
                        "'. Default value (dflt) assigned."),
              1u);
}

// A FIFO, a device or a folder named as the configuration file is refused at once on every call,
// as a file that cannot be opened.
TEST_F(OsConfig, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ConfigFile file("");
    const std::string fifo = (file.path().parent_path() / "fifo.conf").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    pellix::test::FifoReleaser releaser(fifo);
    for (const std::string& path : {fifo, std::string("/dev/zero"), file.path().parent_path().string()}) {
        SCOPED_TRACE(path);
        setenv("PELLIX_SCRYONAPI_CONF", path.c_str(), 1);
        LogCapture log;
        IntRead number{};
        StringRead text{};
        const bool returned = pellix::test::ReturnsWithin(
            std::chrono::seconds(5),
            [&] {
                number = ReadInt("Root\\Sub", "Item", 11);
                text = ReadString("Root\\Sub", "Item");
            },
            path == fifo ? std::function<void()>([&] { releaser.Start(); }) : std::function<void()>());
        ASSERT_TRUE(returned) << "blocked on " << path;
        EXPECT_EQ(0, number.result);
        EXPECT_EQ(11u, number.value);
        EXPECT_EQ(0, text.result);
        EXPECT_EQ("dflt", text.value);
        EXPECT_EQ(1u, log.count("-> ERROR  : cmnReadConfigurationInt: can't open file '" + path +
                                "'. Default value (11) assigned."));
        EXPECT_EQ(1u, log.count("-> ERROR  : cmnReadConfigurationString: can't open file '" + path +
                                "'. Default value (dflt) assigned."));
    }
}

// The file named by a link is read as the file itself; a link to a pipe is refused like the pipe.
// Zero bytes, a last line without its line break and stray bytes leave the lines around them read.
TEST_F(OsConfig, LinksLeadToTheFileAndMalformedBytesLeaveTheOtherLinesReadable) {
    const std::string text = std::string("\x01\xff garbage\n") + "Root\\Sub\\Zero=1" + std::string(1, '\0') +
                             "7\n" + "Root\\Sub\\Item=42\n" + std::string(300, '\0') + "\n" +
                             "Root\\Sub\\Last=tail";
    ConfigFile file(text);
    const auto folder = file.path().parent_path();
    const auto link = folder / "link.conf";
    std::filesystem::create_symlink(file.path(), link);
    setenv("PELLIX_SCRYONAPI_CONF", link.c_str(), 1);
    EXPECT_EQ(ReadInt("Root\\Sub", "Item").value, 42u);
    EXPECT_EQ(ReadInt("Root\\Sub", "Zero").value, 1u);
    StringRead last = ReadString("Root\\Sub", "Last");
    EXPECT_EQ(last.result, 1);
    EXPECT_EQ(last.value, "tail");

    const auto fifo = folder / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const auto toFifo = folder / "to-fifo.conf";
    std::filesystem::create_symlink(fifo, toFifo);
    pellix::test::FifoReleaser releaser(fifo);
    setenv("PELLIX_SCRYONAPI_CONF", toFifo.c_str(), 1);
    IntRead number{};
    ASSERT_TRUE(pellix::test::ReturnsWithin(
        std::chrono::seconds(5), [&] { number = ReadInt("Root\\Sub", "Item", 11); }, [&] { releaser.Start(); }));
    EXPECT_EQ(number.result, 0);
    EXPECT_EQ(number.value, 11u);
}

TEST_F(OsConfig, WithoutTheSettingTheSystemFileIsRead) {
    unsetenv("PELLIX_SCRYONAPI_CONF");
    if (std::filesystem::exists("/etc/tolvan/scryonapi.conf"))
        GTEST_SKIP() << "this machine has a configuration file of its own";
    LogCapture log;
    ReadInt("Root\\Sub", "Item");
    EXPECT_EQ(log.count("can't open file '/etc/tolvan/scryonapi.conf'"), 1u);
}

TEST_F(OsConfig, OnlyALowerCaseYSwitchesLoggingOn) {
    const struct {
        const char* file;
        unsigned long enabled, console;
    } cases[] = {
        {"K\\enablelog=y\nK\\logonconsole=yes\n", 1, 1},
        {"K\\enablelog=Yes\nK\\logonconsole=y\n", 0, 1},
        {"K\\enablelog=yes\n", 1, 0},
        {"K\\enablelog=n\nK\\logonconsole=Y\n", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        ConfigFile file(c.file);
        LogCapture log;
        unsigned long enabled = 9;
        unsigned long console = 9;
        EXPECT_EQ(cmnReadLogConfiguration("K\\", &enabled, &console), 1);
        EXPECT_EQ(enabled, c.enabled) << c.file;
        EXPECT_EQ(console, c.console) << c.file;
        EXPECT_EQ(log.count("cmnReadLogConfiguration - isLoggingEnabled=" + std::to_string(c.enabled) +
                            " logOnConsole=" + std::to_string(c.console)),
                  1u);
    }
}

TEST_F(OsConfig, ConfigurationBaseReadsTheSwitchesAndKeepsTheCallback) {
    ConfigFile file("Base\\enablelog=y\nBase\\logonconsole=n\n");
    ConfigurationData data;
    data.SetOEMLogCallback(&LogCapture::Callback);
    EXPECT_EQ(data.loadConfiguration("Base"), 1);
    EXPECT_EQ(data.isLoggingEnabled(), 1u);
    EXPECT_EQ(data.isLogOnConsoleEnabled(), 0u);
    EXPECT_EQ(data.isMemoryLockEnabled(), 0u);
    EXPECT_EQ(data.GetOEMLogCallback(), &LogCapture::Callback);
    ConfigurationData copy(data);
    EXPECT_EQ(copy.isLoggingEnabled(), 1u);
    EXPECT_EQ(copy.GetOEMLogCallback(), &LogCapture::Callback);
}

// ---- The SX engine's configuration -----------------------------------------------------------

namespace {

const std::string kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

// Every accessor's value, as text, in the order of the table of settings.
std::vector<std::pair<std::string, std::string>> Values(const SxConfigurationData& c) {
    auto n = [](unsigned long long v) { return std::to_string(v); };
    auto f = [](float v) {
        char text[32];
        snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
        return std::string(text);
    };
    return {
        {"SnippetThreshold", n(c.getSnippetThreshold())},
        {"SnippetThresholdSpeed", n(c.getSnippetThresholdSpeed())},
        {"SnippetSpotNoiseEnable", n(c.getSnippetSpotNoiseEnable())},
        {"SnippetSpotNoiseMaxSize", n(c.getSnippetSpotNoiseMaxSize())},
        {"G4ThresholdSpeed", n(c.getG4ThresholdSpeed())},
        {"SpotNoiseEnable", n(c.getSpotNoiseEnable())},
        {"SpotNoiseMaxSize", n(c.getSpotNoiseMaxSize())},
        {"ImageErrorsSave", n(c.isImageErrorsSaveEnabled())},
        {"ImageErrorsPath", c.getImageErrorsPath()},
        {"ErrPrinter", n(c.isErrPrinterEnabled())},
        {"FeedAttemptsCnt", n(c.getFeedAttemptsCnt())},
        {"FeedAttemptDly", n(c.getFeedAttemptDly())},
        {"Mtr1Mode", n(c.getMtr1Mode())},
        {"Mtr2Mode", n(c.getMtr2Mode())},
        {"ParamsPath", c.getA2iAParamsPath()},
        {"TablePath", c.getA2iATablePath()},
        {"EnginePath", c.getA2iAEnginePath()},
        {"RiraVizeEngine", n(c.getRiraVizeEngine())},
        {"TrainingSetPath", c.getRiraVizeTrainingSetPath()},
        {"MicrSamplingTime", n(c.getMicrSamplingTime())},
        {"DFDType", n(c.getDFDType())},
        {"DFDUsPaperTickness", n(c.getDFDUsPaperTickness())},
        {"DFDUsSelfTest", n(c.isDFDUsEnableSelfTestEnabled())},
        {"RejectConsecutivi", n(c.getRejectConsecutivi())},
        {"SaveMicrOcrBmp", n(c.isSaveMicrOcrBmpEnabled())},
        {"SaveMicrOcrIrBmp", n(c.isSaveMicrOcrIrBmpEnabled())},
        {"ForceEveryDoc", n(c.isMicrOcrForceOnEveryDoc())},
        {"ForceEveryDocToo", n(c.isForceMicrOcrEveryDocEnabled())},
        {"AutoCalib", n(c.isAutoCalibEnabled())},
        {"AutoCalibFrequency", n(c.getAutoCalibFrequency())},
        {"SnippetFrontResolution", n(c.getSnippetFrontResolution())},
        {"SnippetRearResolution", n(c.getSnippetRearResolution())},
        {"UVBrightness", f(c.getUVBrightness())},
        {"UVContrast", f(c.getUVContrast())},
        {"UVBackGroundRemoval", f(c.getUVBackGroundRemoval())},
        {"AutoUpdate", n(c.isAutoUpdateEnabled())},
        {"SaveFlash", n(c.isSaveFlashEnabled())},
        {"FeederLimitType", n(c.getFeederLimitType())},
        {"OCREngine", n(c.getOCREngine())},
        {"FeedingDelay", n(c.getFeedingDelay())},
        {"FullPocketAutoStopDisabled", n(c.isFullPocketAutoStopDisabled())},
        {"ResetBoardAfterFpgaUpdate", n(c.isResetBoardAfterFpgaUpdateEnabled())},
        {"ImageCalibResultsReport", c.getImageCalibResultsReport()},
        {"SaveMagCardBitStream", n(c.isSaveMagCardBitStreamEnabled())},
        {"AGPWarmingTargetTemp", n(c.getAGPWarmingTargetTemp())},
        {"MsxDPMLengthDependent", n(c.isSetMsxDPMLengthDependentEnabled())},
        {"FlashCisLedCurrentsFront", n(c.getFlashCisLedCurrentsFront())},
        {"FlashCisLedCurrentsRear", n(c.getFlashCisLedCurrentsRear())},
        {"FlashMicrAdcGain", n(c.getFlashMicrAdcGain())},
        {"VLD", n(c.isVLDEnabled())},
        {"LoggingEnabled", n(c.isLoggingEnabled())},
        {"LogOnConsole", n(c.isLogOnConsoleEnabled())},
        {"MemoryLock", n(c.isMemoryLockEnabled())},
    };
}

const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"SnippetThreshold", "3"},
    {"SnippetThresholdSpeed", "4"},
    {"SnippetSpotNoiseEnable", "1"},
    {"SnippetSpotNoiseMaxSize", "5"},
    {"G4ThresholdSpeed", "4"},
    {"SpotNoiseEnable", "1"},
    {"SpotNoiseMaxSize", "5"},
    {"ImageErrorsSave", "1"},
    {"ImageErrorsPath", ""},
    {"ErrPrinter", "1"},
    {"FeedAttemptsCnt", "1"},
    {"FeedAttemptDly", "500"},
    {"Mtr1Mode", "2"},
    {"Mtr2Mode", "2"},
    {"ParamsPath", ""},
    {"TablePath", ""},
    {"EnginePath", "TolvanOCR.dll"},
    {"RiraVizeEngine", "1"},
    {"TrainingSetPath", ""},
    {"MicrSamplingTime", "0"},
    {"DFDType", "1"},
    {"DFDUsPaperTickness", "1"},
    {"DFDUsSelfTest", "1"},
    {"RejectConsecutivi", "10"},
    {"SaveMicrOcrBmp", "0"},
    {"SaveMicrOcrIrBmp", "0"},
    {"ForceEveryDoc", "0"},
    {"ForceEveryDocToo", "0"},
    {"AutoCalib", "1"},
    {"AutoCalibFrequency", "900000"},
    {"SnippetFrontResolution", "200"},
    {"SnippetRearResolution", "200"},
    {"UVBrightness", "0.00"},
    {"UVContrast", "0.00"},
    {"UVBackGroundRemoval", "0.00"},
    {"AutoUpdate", "1"},
    {"SaveFlash", "0"},
    {"FeederLimitType", "0"},
    {"OCREngine", "0"},
    {"FeedingDelay", "0"},
    {"FullPocketAutoStopDisabled", "0"},
    {"ResetBoardAfterFpgaUpdate", "1"},
    {"ImageCalibResultsReport", ""},
    {"SaveMagCardBitStream", "0"},
    {"AGPWarmingTargetTemp", "35"},
    {"MsxDPMLengthDependent", "0"},
    {"FlashCisLedCurrentsFront", "70"},
    {"FlashCisLedCurrentsRear", "70"},
    {"FlashMicrAdcGain", "0"},
    {"VLD", "0"},
    {"LoggingEnabled", "0"},
    {"LogOnConsole", "0"},
    {"MemoryLock", "0"},
};

std::string ValueOf(const SxConfigurationData& c, const std::string& name) {
    for (const auto& [key, value] : Values(c))
        if (key == name)
            return value;
    return "<no such setting>";
}

SxConfigurationData Loaded() {
    SxConfigurationData data;
    data.loadConfiguration();
    return data;
}

} // namespace

TEST_F(OsConfig, EngineConfigurationWithoutItsKeysIsExactlyTheDefaults) {
    for (const char* text : {"", "Software\\Tolvan\\Other\\Item=5\nunrelated line\n"}) {
        ConfigFile file(text);
        EXPECT_EQ(Values(Loaded()), kDefaults) << text;
    }
    ConfigFile file("");
    file.remove();
    EXPECT_EQ(Values(Loaded()), kDefaults) << "no file at all";
}

TEST_F(OsConfig, EngineSettingsOutOfRangeFallBackAndInRangeAreKept) {
    const struct {
        const char* line;
        const char* setting;
        const char* value;
    } cases[] = {
        {"ImagePlus\\AutoCalibFrequency=1", "AutoCalibFrequency", "900000"},
        {"ImagePlus\\AutoCalibFrequency=61", "AutoCalibFrequency", "900000"},
        {"ImagePlus\\AutoCalibFrequency=2", "AutoCalibFrequency", "120000"},
        {"ImagePlus\\AutoCalibFrequency=60", "AutoCalibFrequency", "3600000"},
        {"FlashCISLedCurrentsFront=0", "FlashCisLedCurrentsFront", "70"},
        {"FlashCISLedCurrentsFront=256", "FlashCisLedCurrentsFront", "70"},
        {"FlashCISLedCurrentsFront=255", "FlashCisLedCurrentsFront", "255"},
        {"SnippetThreshold\\Modifier=-3", "SnippetThreshold", "3"},
        {"SnippetThreshold\\Modifier=7", "SnippetThreshold", "3"},
        {"SnippetThreshold\\Modifier=-2", "SnippetThreshold", "1"},
        {"SnippetThreshold\\Modifier=6", "SnippetThreshold", "9"},
        {"ImagePlus\\UVContrast=201", "UVContrast", "100.00"},
        {"ImagePlus\\UVContrast=0", "UVContrast", "-1.00"},
        {"ImagePlus\\UVContrast=200", "UVContrast", "1.00"},
        {"ImagePlus\\UVBrightness=300", "UVBrightness", "2.00"},
        {"ImagePlus\\UVBrightness=50", "UVBrightness", "-0.50"},
        {"ImagePlus\\UVBackGroundRemoval=-1", "UVBackGroundRemoval", "-1.00"},
        {"ImagePlus\\UVBackGroundRemoval=101", "UVBackGroundRemoval", "0.00"},
        {"ImagePlus\\UVBackGroundRemoval=50", "UVBackGroundRemoval", "0.50"},
        {"ImagePlus\\SnippetFrontResolution=150", "SnippetFrontResolution", "200"},
        {"ImagePlus\\SnippetRearResolution=300", "SnippetRearResolution", "300"},
        {"Firmware\\FeedAttemptCnt=0", "FeedAttemptsCnt", "0"},
        {"Firmware\\FeedAttemptCnt=11", "FeedAttemptsCnt", "1"},
        {"Firmware\\FeedAttemptDly=99", "FeedAttemptDly", "500"},
        {"Firmware\\FeedAttemptDly=5001", "FeedAttemptDly", "500"},
        {"Firmware\\FeedAttemptDly=5000", "FeedAttemptDly", "5000"},
        {"SaveFlash=2", "SaveFlash", "2"},
        {"AutoUpdate=7", "AutoUpdate", "1"},
        {"AutoUpdate=0", "AutoUpdate", "0"},
        {"Firmware\\ErrPrinter=0", "ErrPrinter", "0"},
        {"SnippetThreshold\\Speed=10", "SnippetThresholdSpeed", "4"},
        {"ImagePlus\\G4Speed=9", "G4ThresholdSpeed", "9"},
        {"ImagePlus\\SpotNoiseFilterMaxSize=21", "SpotNoiseMaxSize", "5"},
        {"SnippetSpotNoiseFilter\\Enable=5", "SnippetSpotNoiseEnable", "1"},
        {"Micr+Ocr\\MicrOcrCons=4000000000", "RejectConsecutivi", "4000000000"},
        {"Micr+Ocr\\EnginePath=/opt/ocr/libLumocOcr.so", "EnginePath", "/opt/ocr/libLumocOcr.so"},
        {"WriteImageErr\\Path= /tmp/errors ", "ImageErrorsPath", " /tmp/errors "},
        {"AGPWarmingTargetTemp=29", "AGPWarmingTargetTemp", "35"},
        {"AGPWarmingTargetTemp=45", "AGPWarmingTargetTemp", "45"},
        {"Firmware\\FeedingDelay=121", "FeedingDelay", "0"},
        {"FlashMicrADCGain=63", "FlashMicrAdcGain", "63"},
        {"FlashMicrADCGain=64", "FlashMicrAdcGain", "0"},
        {"EnableVLD=3", "VLD", "1"},
        {"enablelog=y", "LoggingEnabled", "1"},
    };
    for (const auto& c : cases) {
        ConfigFile file(kRoot + c.line + "\n");
        EXPECT_EQ(ValueOf(Loaded(), c.setting), c.value) << c.line;
    }
}

TEST_F(OsConfig, EngineConfigurationSummaryReachesTheLogCallbackInOrder) {
    ConfigFile file(kRoot + "SnippetThreshold\\Modifier=-1\n" + kRoot + "WriteImageErr\\Path=/tmp/err\n" +
                    kRoot + "ImagePlus\\UVBackGroundRemoval=-1\n");
    LogCapture log;
    Loaded();
    const std::vector<std::string> expected = {
        "EnableVLD 0",
        "Snippet Threshold 2",
        "Snippet Threshold Speed 4",
        "Snippet Spot noise removal enable 1",
        "Snippet Spot noise removal size   5",
        "G4 Threshold Speed 4",
        "Spot noise removal enable 1",
        "Spot noise removal size   5",
        "Image errors save enable 1",
        "Image errors save path   \"/tmp/err\"",
        "Printer error enable 1",
        "Feed attempt Cnt 1",
        "Feed attempt Dly 500",
        "Feeder driving mode 2",
        "Track driving mode 2",
        "Micr+Ocr Params \"\"",
        "Micr+Ocr Table  \"\"",
        "Micr+Ocr Engine \"TolvanOCR.dll\"",
        "Micr+Ocr Rejects policy 1",
        "RiraVize Engine 1",
        "Micr Sampling Time 0",
        "Auto-Calibration Enable 1",
        "Auto-Calibration Frequency 15 min",
        "UVImageBrightness= 0.00 (100)",
        "UVImageContrast  = 0.00 (100)",
        "UVImageBkgRemoval= -1.00 (-1 0xFFFFFFFF)",
        "Snippet Front resolution 200 DPI",
        "Snippet Rear  resolution 200 DPI",
        "Auto Update Enable 1",
        "Save Flash Enable 0",
        "Feeder limit type 0",
        "DFD Type 1",
        "DFD US Tickness 1",
        "DFD US Self-test 1",
    };
    std::vector<std::string> summary;
    for (const std::string& line : log.lines())
        if (line.find("(sxconfigurationdata") != std::string::npos)
            summary.push_back(line.substr(line.find(" -> MESS   : ") + 13));
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary.front(), "SnippetThreshold\\Modifier : 4294967295 -> -1");
    summary.erase(summary.begin());
    EXPECT_EQ(summary, expected);
}

TEST_F(OsConfig, CopyCarriesEverySettingAndTheCallback) {
    ConfigFile file(kRoot + "Micr+Ocr\\ParamsPath=/p\n" + kRoot + "Firmware\\FeedingDelay=30\n");
    SxConfigurationData data = Loaded();
    data.SetOEMLogCallback(&LogCapture::Callback);
    SxConfigurationData copy(data);
    EXPECT_EQ(Values(copy), Values(data));
    EXPECT_STREQ(copy.getA2iAParamsPath(), "/p");
    EXPECT_EQ(copy.GetOEMLogCallback(), &LogCapture::Callback);
}

TEST_F(OsConfig, ReloadPublishesAWholeNewRecordAndKeepsTheCallback) {
    ConfigFile file(kRoot + "Firmware\\FeedingDelay=10\n");
    SXEngine::PublishedSxConfiguration published(Loaded());
    published.setOEMLogCallback(&LogCapture::Callback);
    auto before = published.get();
    file.write(kRoot + "Firmware\\FeedingDelay=20\n");
    published.reload();
    auto after = published.get();
    EXPECT_EQ(before->getFeedingDelay(), 10u) << "a record taken stays as it was";
    EXPECT_EQ(after->getFeedingDelay(), 20u);
    EXPECT_EQ(after->GetOEMLogCallback(), &LogCapture::Callback);
}

TEST_F(OsConfig, ReadersSeeOneWholeConfigurationWhileAnotherThreadReloads) {
    // Two files that differ in every setting a reader checks; a record mixing them was torn.
    const std::string first = kRoot + "Firmware\\FeedingDelay=10\n" + kRoot + "Micr+Ocr\\ParamsPath=first\n" +
                              kRoot + "AGPWarmingTargetTemp=31\n";
    const std::string second = kRoot + "Firmware\\FeedingDelay=20\n" + kRoot +
                               "Micr+Ocr\\ParamsPath=second\n" + kRoot + "AGPWarmingTargetTemp=42\n";
    ConfigFile file(first);
    cmnDisableLog();
    SXEngine::PublishedSxConfiguration published(Loaded());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done) {
                auto record = published.get();
                bool isFirst = record->getFeedingDelay() == 10;
                if (std::string(record->getA2iAParamsPath()) != (isFirst ? "first" : "second") ||
                    record->getAGPWarmingTargetTemp() != (isFirst ? 31u : 42u))
                    ++torn;
                ++reads;
            }
        });
    for (int i = 0; i < 20; ++i) {
        file.write(i % 2 == 0 ? second : first);
        published.reload();
    }
    while (reads < 100)
        std::this_thread::yield();
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
}
