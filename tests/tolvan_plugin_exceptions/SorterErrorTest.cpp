// Device failures as the plug-in sees them: the names of its driver exceptions, the sorter error
// word of each scanner family read from the front library's double and decoded, and what each
// exception message code of the front library leads to, down to whether the front library's
// thread is released at once or held until the core has processed the exception.

#include "EarlyLogHome.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "SorterExceptionMessages.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <semaphore.h>

#include <memory>

namespace pellix::test::tolvan {
namespace {

using namespace TolvanPlugin;

uint32_t Word(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) { return b3 << 24 | b2 << 16 | b1 << 8 | b0; }

TEST(DriverExceptionNames, EveryValueHasItsTextAndTheRestAreUnknown) {
    const std::pair<int32_t, const char*> rows[] = {
        {0, "ExceptionNone"},
        {1, "ExceptionDocumentLost"},
        {2, "ExceptionJam"},
        {3, "ExceptionDoubleFeed"},
        {4, "ExceptionFreeTrack"},
        {5, "ExceptionImageCompression"},
        {6, "ExceptionFeedFailure"},
        {7, "ExceptionPrinterError"},
        {8, "ExceptionTooLateTooPocket"},
        {9, "ExceptionSoftwareOverload"},
        {10, "ExceptionDisconnected"},
        {11, "ExceptionDisconnectedFeeding"},
        {12, "ExceptionDocumentLostCover"},
        {13, "ExceptionCoverOpen"},
        {14, "ExceptionPocketFull"},
        {15, "(exception unknown)"},
        {16, "ExceptionFrankingFailed"},
        {17, "ExceptionEndorsementTooLong"},
        {18, "DriverExceptionCartridgeMissing"},
        {19, "ExceptionDocFormat - wrong door position"},
        {20, "ExceptionMultipleFeed"},
        {21, "(exception unknown)"},
        {22, "ExceptionExtendedParameter"},
        {23, "ExceptionSorterErrorPending"},
        {24, "(exception unknown)"},
        {25, "(exception unknown)"},
        {-1, "(exception unknown)"},
        {INT32_MIN, "(exception unknown)"},
    };
    for (const auto& [value, name] : rows)
        EXPECT_STREQ(GetDriverExceptionString(value), name) << value;
}

// The binding loaded with the front library's double and one started device.
class SorterWords : public TempHomeTest {
protected:
    void SetUp() override {
        m_Instance = UniqueName("SxOneInstance");
        setenv("PELLIX_SXENGINE_INSTANCE", m_Instance.c_str(), 1);
        const auto program = home() / "program";
        InstallDrivers(program, FrontLibrary::Full);
        m_Api = std::make_unique<TolvanAPI>();
        ASSERT_TRUE(m_Api->LoadDrivers(program.c_str()));
        ASSERT_TRUE(m_Control.Attach(program / "drivers/libScryonAPI.so", true));
        m_Control.AddListEntry("SN00000001", 0);
        ASSERT_EQ(m_Api->SKAPI_StartUp("SN00000001", &Ignore, &m_Id), 0u);
        ASSERT_EQ(m_Control.WaitIdle(5000), 1);
    }
    void TearDown() override {
        m_Control.Detach();
        m_Api.reset();
        sem_unlink(m_Instance.c_str());
        unsetenv("PELLIX_SXENGINE_INSTANCE");
    }
    static void Ignore(int, char*, int, void*) {}

    DriverExceptions Decode(SorterFamily family, uint32_t word, uint32_t& last) {
        m_Control.SetValue("GetSorterError", word);
        return DecodeSorterError(family, m_Api.get(), m_Id, last);
    }

    std::string m_Instance;
    std::unique_ptr<TolvanAPI> m_Api;
    StandInControl m_Control;
    DWORD m_Id = 0;
};

struct WordCase {
    SorterFamily family;
    uint32_t word;
    DriverExceptions expected;
};

TEST_F(SorterWords, EachFamilyDecodesItsOwnLayoutAndKeepsTheWord) {
    using F = SorterFamily;
    const WordCase cases[] = {
        // Q:Mark: byte 2 alone, codes 1 to 7.
        {F::QMark, Word(9, 1, 9, 9), DriverExceptionFeedFailure},
        {F::QMark, Word(0, 2, 0, 1), DriverExceptionJam},
        {F::QMark, Word(0, 3, 0, 1), DriverExceptionJam},
        {F::QMark, Word(0, 4, 0, 1), DriverExceptionJam},
        {F::QMark, Word(0, 5, 0, 1), DriverExceptionFeedFailure},
        {F::QMark, Word(0, 6, 0, 1), DriverExceptionCoverOpen},
        {F::QMark, Word(0, 7, 0, 1), DriverExceptionMultipleFeed},
        {F::QMark, Word(0, 8, 0, 1), DriverExceptionJam},
        {F::QMark, Word(1, 0, 1, 1), DriverExceptionJam},
        {F::QMark, Word(0, 255, 0, 0), DriverExceptionJam},
        // WQ:Mark: the same and two more.
        {F::WQMark, Word(0, 1, 0, 0), DriverExceptionFeedFailure},
        {F::WQMark, Word(0, 6, 0, 0), DriverExceptionCoverOpen},
        {F::WQMark, Word(0, 7, 0, 0), DriverExceptionMultipleFeed},
        {F::WQMark, Word(0, 8, 0, 0), DriverExceptionDocFormat},
        {F::WQMark, Word(0, 9, 0, 0), DriverExceptionPrinterError},
        {F::WQMark, Word(0, 10, 0, 0), DriverExceptionJam},
        // Scryon Halvo: class 5 only; code in byte 2, peripheral in byte 1.
        {F::Halvo, Word(5, 1, 14, 0), DriverExceptionDocumentLostCover},
        {F::Halvo, Word(5, 1, 13, 0), DriverExceptionDocumentLost},
        {F::Halvo, Word(4, 1, 14, 0), DriverExceptionJam},
        {F::Halvo, Word(5, 5, 0, 0), DriverExceptionFreeTrack},
        {F::Halvo, Word(4, 5, 0, 0), DriverExceptionJam},
        {F::Halvo, Word(5, 9, 0, 0), DriverExceptionDoubleFeed},
        {F::Halvo, Word(5, 12, 0, 0), DriverExceptionEndorsementTooLong},
        {F::Halvo, Word(5, 4, 0, 0), DriverExceptionJam},
        // Scryon X family: code in byte 1, peripheral in byte 2, any class.
        {F::Sx, Word(3, 14, 1, 0), DriverExceptionDocumentLostCover},
        {F::Sx, Word(9, 13, 1, 0), DriverExceptionDocumentLost},
        {F::Sx, Word(4, 0, 4, 0), DriverExceptionFreeTrack},
        {F::Sx, Word(4, 0, 8, 0), DriverExceptionDoubleFeed},
        {F::Sx, Word(4, 0, 11, 0), DriverExceptionEndorsementTooLong},
        {F::Sx, Word(4, 0, 5, 0), DriverExceptionJam},
        {F::Sx, Word(0, 1, 0, 0), DriverExceptionJam},
    };
    for (const WordCase& c : cases) {
        uint32_t last = 7;
        EXPECT_EQ(Decode(c.family, c.word, last), c.expected) << int(c.family) << " word " << std::hex << c.word;
        EXPECT_EQ(last, c.word);
    }
}

TEST_F(SorterWords, AZeroWordIsNoExceptionAndAFailedReadAJamBothLeavingTheLastWord) {
    for (SorterFamily family : {SorterFamily::QMark, SorterFamily::WQMark, SorterFamily::Halvo, SorterFamily::Sx}) {
        uint32_t last = 0x01020304;
        EXPECT_EQ(Decode(family, 0, last), DriverExceptionNone);
        EXPECT_EQ(last, 0x01020304u);
        m_Control.SetResult("GetSorterError", SKAPI_ERR_INTERNAL);
        EXPECT_EQ(Decode(family, Word(5, 1, 1, 1), last), DriverExceptionJam);
        EXPECT_EQ(last, 0x01020304u);
        m_Control.SetResult("GetSorterError", -1);
    }
    uint32_t last = 0;
    EXPECT_EQ(DecodeSorterError(SorterFamily::Sx, nullptr, m_Id, last), DriverExceptionJam) << "no binding";
}

TEST_F(SorterWords, OnlyTheScryonXDecoderAsksForTheDevicesOwnText) {
    uint32_t last = 0;
    for (SorterFamily family : {SorterFamily::QMark, SorterFamily::WQMark, SorterFamily::Halvo})
        Decode(family, Word(5, 1, 1, 1), last);
    EXPECT_EQ(m_Control.CallCount("GetSorterErrorString"), 0);
    Decode(SorterFamily::Sx, Word(5, 1, 1, 1), last);
    EXPECT_EQ(m_Control.CallCount("GetSorterErrorString"), 1);
    EXPECT_NE(m_Control.CallText().find("GetSorterErrorString(" + std::to_string(m_Id) + ", 256)"), std::string::npos);
}

TEST(SorterErrorAnswers, TheQmarkGroupNamesItsClassAndTheOthersTheirModule) {
    const std::tuple<bool, uint32_t, const char*> rows[] = {
        {true, 0, "ERR_NONE - 0"},
        {false, 0, "ERR_NONE - 0"},
        {true, Word(0, 1, 0, 0), "ERR_FEED_FAILURE - 1"},
        {true, Word(0, 2, 0, 0), "ERR_DOC_LOST - 2"},
        {true, Word(0, 3, 0, 0), "ERR_DOC_TOO_SHORT - 3"},
        {true, Word(0, 4, 0, 0), "ERR_DOC_TOO_LONG - 4"},
        {true, Word(0, 5, 0, 0), "ERR_BUSY_TRACK - 5"},
        {true, Word(0, 6, 0, 0), "ERR_SCANNER_FLIP - 6"},
        {true, Word(0, 7, 0, 0), "ERR_MULTIPLE_FEED - 7"},
        {true, Word(0, 8, 0, 0), "ERR_DOC_FORMAT - 8"},
        {true, Word(7, 9, 7, 7), "ERR_PRINTER - 9"},
        {true, Word(0, 10, 0, 0), ""},
        {true, Word(0, 0, 1, 0), ""},
        {false, Word(0, 14, 1, 0), "ERR_OPENED_COVER - 1"},
        {false, Word(0, 13, 1, 0), "ERR_DOC_LOST - 1"},
        {false, Word(0, 14, 2, 0), "ERR_DOC_LENGTH - 2"},
        {false, Word(0, 0, 3, 0), "ERR_DOC_FEED - 3"},
        {false, Word(0, 0, 4, 0), "ERR_FREE_TRACK - 4"},
        {false, Word(0, 0, 5, 0), "ERR_DOC_DEST - 5"},
        {false, Word(0, 0, 6, 0), "ERR_FULL_POCKET - 6"},
        {false, Word(0, 0, 7, 0), "ERR_OPEN_POCKET - 7"},
        {false, Word(0, 0, 8, 0), "ERR_DOUBLE_FEEDING - 8"},
        {false, Word(0, 0, 9, 0), "ERR_DEFAULT_POCKET - 9"},
        {false, Word(0, 0, 10, 0), "ERR_BUSY_PHOTO - 10"},
        {false, Word(0, 0, 11, 0), "ERR_PRINTER - 11"},
        {false, Word(0, 0, 12, 0), "ERR_IMAGE - 12"},
        {false, Word(0, 0, 13, 0), "ERR_BUFFER_BUSY - 13"},
        {false, Word(0, 0, 14, 0), ""},
        {false, Word(0, 3, 0, 0), ""},
    };
    for (const auto& [qmarkGroup, word, answer] : rows)
        EXPECT_EQ(SorterErrorAnswer(qmarkGroup, word), answer) << qmarkGroup << " " << std::hex << word;
}

// ---------------------------------------------------------------------------------------------
// Exception message codes

using A = SorterExceptionAction;

struct CodeCase {
    const char* name;
    uint16_t code;
    int32_t state = 5; // Feeding
    DriverExceptions decoded = DriverExceptionNone;
    DriverExceptions expected = DriverExceptionNone;
    A action = A::None;
    bool stopFeeding = false;
    std::vector<std::string> events = {};
    std::optional<bool> feederLimit = std::nullopt;
    std::string log = "";
};
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }

class ExceptionCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExceptionCodes, EndInTheirExceptionAndHoldOrReleaseTheFrontLibrarysThread) {
    const CodeCase& c = GetParam();
    SorterExceptionInput input;
    input.errorCode = c.code;
    input.transportState = c.state;
    input.lastDeviceError = 17;
    int decodes = 0;
    const SorterExceptionOutcome out = DecideSorterException(input, [&] {
        ++decodes;
        return c.decoded;
    });
    EXPECT_EQ(out.driverException, c.expected);
    EXPECT_EQ(out.action, c.action);
    EXPECT_EQ(out.lastDeviceError, c.code) << "the code behind the exception";
    EXPECT_EQ(decodes, c.code == 293 ? 1 : 0) << "the sorter word is read for 293 only";
    EXPECT_EQ(out.stopFeedingOnException, c.stopFeeding);
    EXPECT_EQ(out.reportFinishedItemAsDeleted, c.stopFeeding);
    EXPECT_TRUE(out.exceptionCausedStop);
    std::vector<std::string> events;
    for (const auto& [name, arguments] : out.events) {
        events.push_back(name);
        EXPECT_EQ(arguments, "");
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(out.feederLimitReached, c.feederLimit);
    if (!c.log.empty()) {
        ASSERT_EQ(out.logLines.size(), 1u);
        EXPECT_EQ(out.logLines[0], c.log);
    } else {
        EXPECT_TRUE(out.logLines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionCodes,
    ::testing::Values(
        CodeCase{"ExtendedParameters", 54, 5, {}, DriverExceptionExtendedParameter, A::Report},
        CodeCase{"SorterErrorPendingDecoded", 293, 5, DriverExceptionDocFormat, DriverExceptionDocFormat, A::Report},
        CodeCase{"SorterErrorPendingWithAWordThatNamesNoErrorIsReportedAsPending", 293, 5, DriverExceptionNone,
                 DriverExceptionSorterErrorPending, A::Report, false, {}, std::nullopt,
                 "DriverExceptionSorterErrorPending - the sorter error word names no error."},
        CodeCase{"FeedFailure", 295, 5, {}, DriverExceptionFeedFailure, A::Report},
        CodeCase{"FullPocket", 296, 5, {}, DriverExceptionPocketFull, A::Report},
        CodeCase{"Safety", 297, 5, {}, DriverExceptionCoverOpen, A::Report},
        CodeCase{"CompressionStopsFeedingFirst", 309, 5, {}, DriverExceptionImageCompression, A::Report, true},
        CodeCase{"LoadingOcrIsIgnored", 314, 5, {}, DriverExceptionNone, A::None},
        CodeCase{"ConnectionTimeoutWhileStartingUpIsOnlyLogged", 315, 1, {}, DriverExceptionNone, A::None, false, {},
                 std::nullopt, "Ignoring Connection Timeout during StartingUp state"},
        CodeCase{"ConnectionTimeoutWhileFeeding", 315, 5, {}, DriverExceptionDisconnectedFeeding, A::Report},
        CodeCase{"ConnectionTimeoutWhileReadyToFeed", 315, 4, {}, DriverExceptionDisconnected, A::Report},
        CodeCase{"UsbWhileFeeding", 288, 5, {}, DriverExceptionDisconnectedFeeding, A::Report},
        CodeCase{"CommunicationFailure", 294, 2, {}, DriverExceptionDisconnected, A::Report},
        CodeCase{"NotCompatibleFirmware", 320, 4, {}, DriverExceptionDisconnected, A::Report},
        CodeCase{"MaxDpmNotAvailable", 327, 5, {}, DriverExceptionDisconnectedFeeding, A::Report},
        CodeCase{"UpgradeUnsuccessful", 329, 6, {}, DriverExceptionDisconnected, A::Report},
        CodeCase{"NoPrerequisiteForUpgrade", 330, 5, {}, DriverExceptionDisconnectedFeeding, A::Report},
        CodeCase{"FeederEmptyStopsFeeding", 316, 5, {}, DriverExceptionNone, A::FeedingStopped},
        CodeCase{"SoftwareOverload", 318, 5, {}, DriverExceptionSoftwareOverload, A::Report, false, {}, std::nullopt,
                 "ERROR: DEVICE_ERR_SOFTWARE_OVERLOAD - handled same as jam"},
        CodeCase{"InvalidSendPrinter", 321, 5, {}, DriverExceptionPrinterError, A::Report},
        CodeCase{"FeederLimit", 324, 5, {}, DriverExceptionNone, A::FeedingStopped, false, {"DEVICE_ERR_FEEDER_LIMIT"},
                 true},
        CodeCase{"WaitingFeederEmpty", 325, 5, {}, DriverExceptionNone, A::None, false,
                 {"DEVICE_ERR_WAITING_FEEDER_EMPTY"}},
        CodeCase{"FeederLimitReset", 326, 5, {}, DriverExceptionNone, A::None, false,
                 {"DEVICE_ERR_FEEDER_LIMIT_RESET"}, false},
        CodeCase{"NotCalibratedIsOnlyLogged", 328, 5, {}, DriverExceptionNone, A::None, false, {}, std::nullopt,
                 "ERROR: DEVICE_ERR_NOT_CALIBRATED_IMAGE - Device not calibrated for color image capture"},
        CodeCase{"MissingFranking", 338, 5, {}, DriverExceptionMissingFranking, A::Report, true, {}, std::nullopt,
                 "NOTICE: Scanner reported DEVICE_ERR_MISSING_FRANKING; this is an informational message only, not "
                 "an exception."},
        CodeCase{"FrankingFailed", 339, 5, {}, DriverExceptionFrankingFailed, A::Report, true},
        CodeCase{"AnyOtherCodeIsAJam", 1000, 5, {}, DriverExceptionJam, A::Report},
        CodeCase{"LiftIsAJam", 55, 5, {}, DriverExceptionJam, A::Report},
        CodeCase{"HighestCodeIsAJam", 65535, 5, {}, DriverExceptionJam, A::Report}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST(ExceptionCodeRules, IgnoredFrankerFailuresReleaseTheThreadWithoutStoppingAnything) {
    for (uint16_t code : {uint16_t(338), uint16_t(339)}) {
        SorterExceptionInput input;
        input.errorCode = code;
        input.transportState = 5;
        input.ignoreFrankerFailure = true;
        const SorterExceptionOutcome out = DecideSorterException(input, nullptr);
        EXPECT_EQ(out.driverException, code == 338 ? DriverExceptionMissingFranking : DriverExceptionFrankingFailed);
        EXPECT_EQ(out.action, A::Release) << code;
        EXPECT_FALSE(out.exceptionCausedStop);
        EXPECT_FALSE(out.stopFeedingOnException);
        EXPECT_FALSE(out.reportFinishedItemAsDeleted);
        const std::string notice = code == 338 ? "NOTICE: Scanner reported DEVICE_ERR_MISSING_FRANKING; this is an "
                                                 "informational message only, not an exception."
                                               : "NOTICE: Scanner reported DEVICE_ERR_FRANKING_FAILED but "
                                                 "IgnoreFrankerFailure = true.";
        EXPECT_EQ(out.logLines, std::vector<std::string>{notice});
    }
}

TEST(ExceptionCodeRules, ASecondFailureWhileOneIsReportedIsOnlyLoggedAndReleased) {
    SorterExceptionInput input;
    input.errorCode = 297;
    input.handlingException = true;
    const SorterExceptionOutcome out = DecideSorterException(input, nullptr);
    EXPECT_EQ(out.driverException, DriverExceptionCoverOpen);
    EXPECT_EQ(out.action, A::Release);
    EXPECT_EQ(out.logLines,
              std::vector<std::string>{"Warning: Received WMPAR_SORTER_EXCEPTION while handling a previous exception."});
    // A disconnection is reported at once, as the receiver posts nothing more while one is handled.
    input.errorCode = 288;
    EXPECT_EQ(DecideSorterException(input, nullptr).action, A::Report);
}

struct StatusCase {
    int32_t fromStatus;
    DriverExceptions expected;
    A action;
    bool consumed;
    std::string log;
};

TEST(ExceptionCodeRules, CodeZeroTakesTheFailureFoundInTheSorterStatus) {
    const std::string notEnumerated = "ExceptionFromStatus is NOT DriverExceptionNone," + std::string(46, ' ') +
                                      "but exception not enumerated in OnSorterException: [";
    const StatusCase rows[] = {
        {0, DriverExceptionNone, A::Release, false, ""},
        {4, DriverExceptionFreeTrack, A::Report, true, "DriverExceptionFreeTrack - Setting exception from status."},
        {6, DriverExceptionFeedFailure, A::Report, true, "DriverExceptionFeedFailure - Setting exception from status."},
        {13, DriverExceptionCoverOpen, A::Report, true, "DriverExceptionCoverOpen - Setting exception from status."},
        {14, DriverExceptionPocketFull, A::Report, true, "DriverExceptionPocketFull - Setting exception from status."},
        {18, DriverExceptionCartridgeMissing, A::Report, true,
         "DriverExceptionCartridgeMissing - Setting exception from status."},
        {22, DriverExceptionExtendedParameter, A::Report, true,
         "DriverExceptionExtendedParameter - Setting exception from status."},
        {24, DriverExceptionDoubleFeedSelfTestFailed, A::Report, true,
         "DriverExceptionDoubleFeedSelfTestFailed - Setting exception from status."},
        {-1, DriverExceptionUnknown, A::Report, true, "DriverExceptionUnknown - Setting exception from status."},
        {7, DriverExceptionNone, A::Release, false, notEnumerated + "7])"},
    };
    for (const StatusCase& row : rows) {
        SorterExceptionInput input;
        input.exceptionFromStatus = row.fromStatus;
        input.deviceErrorFromStatus = 297;
        input.lastDeviceError = 5;
        const SorterExceptionOutcome out = DecideSorterException(input, nullptr);
        EXPECT_EQ(out.driverException, row.expected) << row.fromStatus;
        EXPECT_EQ(out.action, row.action) << row.fromStatus;
        EXPECT_EQ(out.exceptionFromStatus, row.consumed ? 0 : row.fromStatus) << row.fromStatus;
        EXPECT_EQ(out.deviceErrorFromStatus, row.consumed ? 0 : 297) << row.fromStatus;
        EXPECT_EQ(out.lastDeviceError, row.consumed ? 297 : 5) << row.fromStatus;
        EXPECT_EQ(out.logLines, row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.log});
    }
    // A pending sorter error is decoded; the device error behind it stays.
    SorterExceptionInput input;
    input.exceptionFromStatus = 23;
    input.deviceErrorFromStatus = 297;
    const SorterExceptionOutcome out = DecideSorterException(input, [] { return DriverExceptionDoubleFeed; });
    EXPECT_EQ(out.driverException, DriverExceptionDoubleFeed);
    EXPECT_EQ(out.action, A::Report);
    EXPECT_EQ(out.lastDeviceError, 0);
    EXPECT_EQ(out.exceptionFromStatus, 0);
    EXPECT_EQ(out.logLines,
              std::vector<std::string>{"DriverExceptionSorterErrorPending[3] - Setting exception from status."});
    // A word that names no error: the pending error itself.
    input.exceptionFromStatus = 23;
    const SorterExceptionOutcome none = DecideSorterException(input, [] { return DriverExceptionNone; });
    EXPECT_EQ(none.driverException, DriverExceptionSorterErrorPending);
    EXPECT_EQ(none.action, A::Report);
    EXPECT_EQ(none.exceptionFromStatus, 0);
}

TEST_F(SorterWords, APendingSorterErrorOfAWQmarkWithCode8IsAWrongDoorPosition) {
    SorterExceptionInput input;
    input.errorCode = 293;
    input.transportState = 5;
    uint32_t last = 0;
    m_Control.SetValue("GetSorterError", Word(0, 8, 0, 0));
    const SorterExceptionOutcome out =
        DecideSorterException(input, [&] { return DecodeSorterError(SorterFamily::WQMark, m_Api.get(), m_Id, last); });
    EXPECT_EQ(out.driverException, DriverExceptionDocFormat);
    EXPECT_EQ(out.action, A::Report);
    EXPECT_STREQ(GetDriverExceptionString(out.driverException), "ExceptionDocFormat - wrong door position");
    EXPECT_EQ(last, Word(0, 8, 0, 0));
}

} // namespace
} // namespace pellix::test::tolvan
