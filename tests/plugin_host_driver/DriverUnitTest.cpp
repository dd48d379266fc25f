// The plug-in host's pieces in-process: the device configuration reading, the plug-in message
// queue, the plug-in list document, the shipped-data copy and the windows.

#include "PellixEventManager.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "UI/PellixWindowDisplay.h"
#include "Util/XmlFileInfo.h"
#include "XptDrivers/QdrFileUtil.h"
#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

// The driver with the state the tests set and read.
class TestableDriver : public ScannerPlugIn_XptDriver {
public:
    using ScannerPlugIn_XptDriver::ClearPendingNewItem;
    using ScannerPlugIn_XptDriver::GetDeviceId;
    using ScannerPlugIn_XptDriver::m_FrontImageMap;
    using ScannerPlugIn_XptDriver::m_RearImageMap;
    using ScannerPlugIn_XptDriver::SetPendingNewItem;
    using ScannerPlugIn_XptDriver::StringToPellixImageColorType;

    // Reads a device configuration as the move from StartingUp to ChangeOptions does.
    const SorterInfo& Read(const std::string& inner, const std::string& buildVersion = "1.0") {
        m_DeviceConfigurationXml = "<DeviceConfiguration>" + inner + "</DeviceConfiguration>";
        m_PluginAPIBuildVersion = buildVersion;
        m_SorterInfo = SorterInfo();
        SetupSorterInfoVariables();
        return m_SorterInfo;
    }
    void SetState(PellixTransportStates state) { m_PellixState = state; }
    void SetPlugin(const std::string& name, const std::string& dataFolder) {
        m_PluginName = name;
        m_PluginDataFolder = dataFolder;
    }
    void SetPluginList(std::vector<ScannerPluginInfo> list) {
        std::lock_guard<std::mutex> lock(m_PluginListMutex);
        m_PluginList = std::move(list);
    }
    size_t QueuedMessages() { return m_PluginMsgQueue.Count(); }
    uint64_t SkippedChecks() {
        std::lock_guard<std::mutex> lock(m_PendingNewItemMutex);
        return m_SkippedMessageChecks;
    }
    bool ConcurrentFeeding() const { return m_ConcurrentFeeding.load(); }
    bool OemCleaningAsynchronous() const { return m_OemCleaningAsynchronous.load(); }
    void AwaitReply(const char* awaited) { StartPluginReplyTimer(awaited); }
    // A pass-through event document as the plug-in sends it from the driver's own thread.
    void PassThroughEvent(std::string xml) {
        OnPluginPassthroughEvent(reinterpret_cast<QDR::Thread::PARAM_TYPE>(&xml), nullptr);
    }
    ItemInfo* AddPluginItem(long pluginItemId) {
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.AddItem(m_NextItemId++);
        item->SetDriverItemId(pluginItemId);
        return item;
    }
    ItemInfo* CurrentItem() {
        auto lock = LockItems();
        return GetCurrentItem();
    }
    void QueueOptionsEnabled() {
        QueuePluginMessage("UM_OnPluginOptionsEnabled", UM_OnPluginOptionsEnabled, PackMessage("dev", "", false, 0),
                           nullptr);
    }
};

// Records the transport events a driver fires.
class RecordingEvents : public PellixEventManager {
public:
    void OnTransportIsDead() override { Add(1); }
    void OnTransportShuttingDownState() override { Add(9); }
    void OnTransportShutDownState() override { Add(10); }
    std::vector<long> Events() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }

private:
    void Add(long id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(id);
    }
    std::mutex m_Mutex;
    std::vector<long> m_Events;
};

bool WaitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device configuration

struct ConfigurationCase {
    const char* name;
    const char* inner; // the document's content inside DeviceConfiguration
    std::function<void(const SorterInfo&)> check;
};

// Test names and messages show the case by its name.
void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.name; }

const ConfigurationCase ConfigurationCases[] = {
    {"HopperDetailsNeedTheHopper",
     "<MainHopper><HopperType>SingleItem</HopperType><FeederLimit>5</FeederLimit></MainHopper>",
     [](const SorterInfo& s) {
         EXPECT_FALSE(s.GetMainHopperPresent());
         EXPECT_EQ(s.GetMainHopperType(), "");
         EXPECT_EQ(s.GetFeederLimit(), 0);
     }},
    {"FeederLimitOfOneKeepsZero",
     "<General><MainHopperPresent>true</MainHopperPresent></General><MainHopper><FeederLimit>1</FeederLimit></MainHopper>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetMainHopperPresent());
         EXPECT_EQ(s.GetFeederLimit(), 0);
     }},
    {"FeederLimitOfTwoIsTaken",
     "<General><MainHopperPresent>true</MainHopperPresent></General><MainHopper><FeederLimit> +2x</FeederLimit>"
     "<HopperType>singleitem</HopperType></MainHopper>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetFeederLimit(), 2);
         EXPECT_EQ(s.GetMainHopperType(), "SingleItem");
     }},
    {"ThreeCardTrackReadersOnly",
     "<General><CardScannerPresent>true</CardScannerPresent><CardTrackReaderCount>2</CardTrackReaderCount>"
     "</General>",
     [](const SorterInfo& s) { EXPECT_EQ(s.GetCardStripReaderCount(), 0); }},
    {"CardTrackReadersThree",
     "<General><CardScannerPresent>true</CardScannerPresent><CardTrackReaderCount>3</CardTrackReaderCount>"
     "</General>",
     [](const SorterInfo& s) { EXPECT_EQ(s.GetCardStripReaderCount(), 3); }},
    {"SwitchesNeedTheWordTrueInAnyCase",
     "<General><UsesClearTrack>tRuE</UsesClearTrack><CanSuspendItems>yes</CanSuspendItems>"
     "<FrontOnlySupported>1</FrontOnlySupported></General>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetUsesClearTrack());
         EXPECT_FALSE(s.GetCanSuspendItems());
         EXPECT_FALSE(s.GetFrontOnlySupported());
     }},
    {"EndorserWithoutPhysicalPrinterWord",
     "<General><RearEndorserPresent>true</RearEndorserPresent></General><RearEndorser><MaxLines>3</MaxLines>"
     "<BatchModeCapable>mustenable</BatchModeCapable><BatchModeIncrement>oneonly</BatchModeIncrement>"
     "<CurrentItemModeCapable>Yes</CurrentItemModeCapable></RearEndorser>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetRearEndorserPresent());
         EXPECT_TRUE(s.GetRearEndorserPhysicalPrinterPresent()) << "a missing word means a physical printer";
         EXPECT_EQ(s.GetRearEndorserMaxLines(), 3);
         EXPECT_EQ(s.GetRearEndorserBatchModeCapable(), SorterInfo::CapableMustEnable);
         EXPECT_EQ(s.GetBatchModeIncrement(), SorterInfo::IncrementOneOnly);
         EXPECT_EQ(s.GetRearEndorserCurrentItemModeCapable(), SorterInfo::NotCapable);
     }},
    {"EndorserWithPhysicalPrinterFalse",
     "<General><RearEndorserPresent>true</RearEndorserPresent></General><RearEndorser>"
     "<PhysicalPrinterPresent>FALSE</PhysicalPrinterPresent></RearEndorser>",
     [](const SorterInfo& s) { EXPECT_FALSE(s.GetRearEndorserPhysicalPrinterPresent()); }},
    {"PresentStampWithoutWordsIsRollOnStatic",
     "<General><FrontStampPresent>true</FrontStampPresent></General>",
     [](const SorterInfo& s) {
         SorterInfo::StampInfo info;
         s.GetFrontStampInfo(info);
         EXPECT_TRUE(s.GetFrontStampPresent());
         EXPECT_EQ(info.stampType, StampTypeRollOn);
         EXPECT_EQ(info.positionType, PositionTypeStatic);
     }},
    {"RejectPocketMissingIsOneAndEmptyIsZero",
     "<General><HardwareDefaultPocket></HardwareDefaultPocket><PocketCount>4</PocketCount></General>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetHardwareRejectPocket(), 1);
         EXPECT_EQ(s.GetHardwareDefaultPocket(), 0);
         EXPECT_EQ(s.GetPocketCount(), 4);
     }},
    {"NumbersBeyondTheRangeSaturate",
     "<General><PocketCount>99999999999999</PocketCount><HardwareRejectPocket>-99999999999</HardwareRejectPocket>"
     "</General>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetPocketCount(), INT32_MAX);
         EXPECT_EQ(s.GetHardwareRejectPocket(), INT32_MIN);
     }},
    {"MicrEncoderWithItsFont",
     "<General><MicrEncoderPresent>TRUE</MicrEncoderPresent></General><Encoder><Font>cmc7</Font></Encoder>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetMicrEncoderPresent());
         EXPECT_EQ(s.GetMicrEncoderFont(), FontCMC7);
     }},
    {"MicrEncoderWithoutAFontNamesNone",
     "<General><MicrEncoderPresent>true</MicrEncoderPresent></General>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetMicrEncoderPresent());
         EXPECT_EQ(s.GetMicrEncoderFont(), FontUnknown);
     }},
    {"EncoderDetailsNeedTheEncoder",
     "<General><MicrEncoderPresent>yes</MicrEncoderPresent></General><Encoder><Font>E13B</Font></Encoder>",
     [](const SorterInfo& s) {
         EXPECT_FALSE(s.GetMicrEncoderPresent());
         EXPECT_EQ(s.GetMicrEncoderFont(), FontUnknown);
     }},
    {"MicrReaderCountBeyondTheListedReaders",
     "<General><MicrReaderCount>2</MicrReaderCount></General><MicrReader1><Fonts>E13B</Fonts></MicrReader1>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetMicrReaderCount(), 2);
         EXPECT_EQ(s.GetMicrFonts(1), "E13B");
         EXPECT_EQ(s.GetMicrFonts(2), "");
     }},
    {"MicrReaderFontNamesTheFontAndKeepsTheList",
     "<General><MicrReaderCount>1</MicrReaderCount></General><MicrReader1><Fonts>E13B,CMC7</Fonts>"
     "<Font>CMC7</Font></MicrReader1>",
     [](const SorterInfo& s) {
         SorterInfo::MicrReaderInfo info;
         ASSERT_TRUE(s.GetMicrReaderInfo(1, info));
         EXPECT_EQ(info.font, StringToFont("CMC7"));
         EXPECT_EQ(info.fonts, "E13B,CMC7");
     }},
    {"SixthMicrReaderLeavesTheFiveUnchanged",
     "<General><MicrReaderCount>6</MicrReaderCount></General><MicrReader5><Fonts>E13B</Fonts></MicrReader5>"
     "<MicrReader6><Fonts>CMC7</Fonts><Font>CMC7</Font></MicrReader6>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetMicrReaderCount(), 5);
         SorterInfo::MicrReaderInfo info;
         ASSERT_TRUE(s.GetMicrReaderInfo(5, info));
         EXPECT_EQ(info.fonts, "E13B");
         EXPECT_EQ(info.font, StringToFont("E13B"));
     }},
    // The reading ends with the readers kept: counts as large as a number goes hold no start-up.
    {"ReaderCountsAtTheTopOfTheRange",
     "<General><MicrReaderCount>2147483647</MicrReaderCount><OcrReaderCount>99999999999</OcrReaderCount>"
     "</General><MicrReader5><Fonts>E13B</Fonts></MicrReader5><MicrReader6><Font>CMC7</Font></MicrReader6>"
     "<OcrReader1><Position>Floating</Position></OcrReader1>",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetMicrReaderCount(), 5);
         SorterInfo::MicrReaderInfo info;
         ASSERT_TRUE(s.GetMicrReaderInfo(5, info));
         EXPECT_EQ(info.fonts, "E13B");
         EXPECT_EQ(s.GetOcrReaderCount(), 10);
     }},
    {"UnsupportedOcrPositionSkipsOnlyThatReader",
     "<General><OcrReaderCount>3</OcrReaderCount></General><OcrReader1><Fonts>OCRA</Fonts></OcrReader1>"
     "<OcrReader2><Fonts>OCRB</Fonts><Position>Floating</Position></OcrReader2>"
     "<OcrReader3><Fonts>OCRB</Fonts><Position>fixed</Position></OcrReader3>",
     [](const SorterInfo& s) { EXPECT_EQ(s.GetOcrReaderCount(), 2); }},
    {"ImagesAvailableDuringOutputEventWords",
     "<General><ImagesAvailableDuringOutputEvent>MustEnable</ImagesAvailableDuringOutputEvent>"
     "<TransportSpeed>0</TransportSpeed></General>",
     [](const SorterInfo& s) {
         EXPECT_TRUE(s.GetImageAvailableDuringOutputEvent());
         EXPECT_TRUE(s.GetImageAvailableDuringOutputEventMustEnable());
         EXPECT_EQ(s.GetMaximumDPM(), SorterInfo().GetMaximumDPM());
     }},
    {"EmptyDocumentKeepsTheDefaultsButTheIdentity", "",
     [](const SorterInfo& s) {
         EXPECT_EQ(s.GetMake(), "");
         EXPECT_EQ(s.GetNativeAPI(), "Unknown");
         EXPECT_EQ(s.GetPocketCount(), 0);
     }},
};

class DeviceConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(DeviceConfiguration, DescribesTheTransport) {
    TestableDriver driver;
    GetParam().check(driver.Read(GetParam().inner));
}

INSTANTIATE_TEST_SUITE_P(Documents, DeviceConfiguration, ::testing::ValuesIn(ConfigurationCases),
                         [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

TEST(DeviceConfigurationImages, LocationsDecideTheSidesAndTheTableFollowsTheCapabilities) {
    TestableDriver driver;
    const SorterInfo& s = driver.Read("<BitonalImages><Locations>Upstream</Locations><Resolutions>200</Resolutions>"
                                      "</BitonalImages>"
                                      "<GrayscaleImage2><RearLocations>Downstream</RearLocations></GrayscaleImage2>"
                                      "<ColorImage1><RearLocations>Both</RearLocations></ColorImage1>"
                                      "<ColorImage2><Location>upstream</Location><Portion>micrcli</Portion></ColorImage2>"
                                      "<UltravioletImages><Locations>Upstream</Locations><Type>Grayscale</Type>"
                                      "</UltravioletImages>");
    // Front: bitonal 1, colour 2, ultraviolet 1; rear: bitonal 1, grayscale 2, colour 2, ultraviolet 1.
    ASSERT_EQ(s.GetFrontImageCount(), 3);
    ASSERT_EQ(s.GetRearImageCount(), 4);
    EXPECT_EQ(driver.m_FrontImageMap[0].colorType, ImageColorTypeBitonal);
    EXPECT_EQ(driver.m_FrontImageMap[0].location, LocationUpstream);
    EXPECT_EQ(driver.m_FrontImageMap[0].resolutions, "200");
    EXPECT_EQ(driver.m_FrontImageMap[1].colorType, ImageColorTypeColor);
    EXPECT_EQ(driver.m_FrontImageMap[1].location, LocationDownstream) << "\"upstream\" in lower case is downstream";
    EXPECT_EQ(driver.m_FrontImageMap[1].imagePortion, SorterInfo::ImagePortionMicrCli);
    EXPECT_EQ(driver.m_FrontImageMap[1].imageNumber, 2);
    EXPECT_EQ(driver.m_FrontImageMap[3].colorType, ImageColorTypeUnknown) << "no fourth front image";
    EXPECT_EQ(driver.m_RearImageMap[1].colorType, ImageColorTypeGrayscale);
    EXPECT_EQ(driver.m_RearImageMap[1].imageNumber, 2);
    EXPECT_EQ(driver.m_RearImageMap[1].location, LocationDownstream);
    EXPECT_EQ(driver.GetUltravioletSlot(TransportFront), ImageColorTypeGrayscaleUV);

    // The first ultraviolet image of a side decides, for the document read.
    driver.Read("<UltravioletImages><Locations>Upstream</Locations><Type>Bitonal</Type></UltravioletImages>");
    EXPECT_EQ(driver.GetUltravioletSlot(TransportFront), ImageColorTypeBitonalUV);
}

// The next start-up may drive another device (or another plug-in's): what it describes, and what it
// leaves out, is read from its own document alone.
TEST(DeviceConfigurationImages, AReadingKeepsNothingOfThePreviousDevicesDocument) {
    TestableDriver driver;
    driver.Read("<General><ConcurrentFeeding>true</ConcurrentFeeding><OemCleaningAsynchronous>true"
                "</OemCleaningAsynchronous></General>"
                "<UltravioletImages><Locations>Upstream</Locations><Type>Grayscale</Type></UltravioletImages>");
    ASSERT_TRUE(driver.ConcurrentFeeding());
    ASSERT_TRUE(driver.OemCleaningAsynchronous());
    ASSERT_EQ(driver.GetUltravioletSlot(TransportRear), ImageColorTypeGrayscaleUV);

    driver.Read("<General><Model>Other</Model></General>");
    EXPECT_FALSE(driver.ConcurrentFeeding()) << "a held FeedingStopped would be released at once";
    EXPECT_FALSE(driver.OemCleaningAsynchronous());
    EXPECT_EQ(driver.GetUltravioletSlot(TransportFront), -1);
    EXPECT_EQ(driver.GetUltravioletSlot(TransportRear), -1);

    driver.Read("<UltravioletImages><RearLocations>Downstream</RearLocations><Type>Bitonal</Type></UltravioletImages>");
    EXPECT_EQ(driver.GetUltravioletSlot(TransportFront), -1);
    EXPECT_EQ(driver.GetUltravioletSlot(TransportRear), ImageColorTypeBitonalUV)
        << "the ultraviolet images this device delivers are found under its own colour type";
}

TEST(DeviceConfigurationImages, ColourTypeNamesIgnoreCase) {
    const std::pair<const char*, int32_t> names[] = {{"Color", 2},     {"GRAYSCALE", 1}, {"bitonal", 0},
                                                     {"Ultraviolet", 3}, {"BitonalUV", 4}, {"grayscaleuv", 5},
                                                     {"UV", -1},        {"", -1}};
    for (const auto& [text, type] : names)
        EXPECT_EQ(TestableDriver::StringToPellixImageColorType(text), type) << text;
}

TEST(DeviceConfigurationVersions, HostCleaningNeedsInterfaceVersionTwoFourThree) {
    const std::pair<const char*, bool> versions[] = {{"2.4.2", false}, {"2.4.3", true}, {"2.10.0", true}, {" 4.0.0", true}};
    for (const auto& [version, supported] : versions) {
        TestableDriver driver;
        const SorterInfo& s = driver.Read("", version);
        EXPECT_EQ(s.GetPellixCleaningModeSupported(), supported) << version;
        EXPECT_EQ(s.GetCancelPellixCleaningModeSupported(), supported) << version;
    }
}

class ModelOptions : public TempHomeTest {};

TEST_F(ModelOptions, AModelsOwnOptionsFileIsTakenWithUnsafeCharactersReplaced) {
    TestableDriver driver;
    fs::path data = home() / "data";
    fs::create_directories(data);
    // As the core does when it is loaded: the first name given is the temporary file.
    driver.SetDriverOptionFileName((home() / "DriverOptions.ini").string());
    driver.ResetIniFileSetByAppFlags();
    driver.SetPlugin("Scanner", data.string());
    WriteFile(data / "Scanner-MX_200_Pro_.._x.ini", "[Model]\nKey=1\n");

    driver.Read("<General><Model>MX/200:Pro/../x</Model></General>");
    EXPECT_EQ(driver.GetDriverOptionFileName(), (data / "Scanner-MX_200_Pro_.._x.ini").string());
}

TEST_F(ModelOptions, WithoutTheFileTheOptionsFileStays) {
    TestableDriver driver;
    std::string before = (home() / "DriverOptions.ini").string();
    driver.SetDriverOptionFileName(before);
    driver.ResetIniFileSetByAppFlags();
    driver.SetPlugin("Scanner", home().string());
    driver.Read("<General><Model>Other</Model><ConcurrentFeeding>TRUE</ConcurrentFeeding></General>");
    EXPECT_EQ(driver.GetDriverOptionFileName(), before);
    EXPECT_TRUE(driver.ConcurrentFeeding());
}

// ---------------------------------------------------------------------------------------------
// Plug-in message queue

TEST(PluginMessageQueue, CallbacksAreRefusedWhileShutDownOrShuttingDown) {
    for (PellixTransportStates state : {TransportShutDown, TransportShuttingDown}) {
        TestableDriver driver;
        driver.SetState(state);
        driver.DeviceConnected("dev");
        driver.PluginInitializationComplete(true);
        driver.DevicesInitialized();
        EXPECT_EQ(driver.QueuedMessages(), 0u) << state;
    }
}

TEST(PluginMessageQueue, MessagesHeldByAPendingNewItemAreAllHandledInOrderAfterwards) {
    TestableDriver driver;
    driver.SetState(TransportChangeOptions);
    driver.SetPendingNewItem();
    for (const char* id : {"first", "second", "third"})
        driver.DeviceConnected(id);
    ASSERT_TRUE(WaitUntil([&] { return driver.SkippedChecks() == 3; }));
    EXPECT_EQ(driver.QueuedMessages(), 3u) << "nothing is handled while the NewItem event is owed";
    EXPECT_EQ(driver.GetDeviceId(), "");

    driver.ClearPendingNewItem();
    ASSERT_TRUE(WaitUntil([&] { return driver.QueuedMessages() == 0; })) << "no message is left behind";
    ASSERT_TRUE(WaitUntil([&] { return driver.GetDeviceId() == "third"; }));
    EXPECT_EQ(driver.SkippedChecks(), 0u);
}

// A driver whose events go to a ring of the test's own, with a short bound on plug-in answers.
class PluginReplyBound : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring.str() + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
        setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "100", 1);
        m_Events = std::make_unique<RecordingEvents>();
        m_Driver = std::make_unique<TestableDriver>();
        m_Driver->SetTransportEventManager(m_Events.get());
        m_Driver->SetState(TransportEnablingOptions);
    }
    void TearDown() override {
        m_Driver.reset();
        m_Events.reset();
        unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    }

    ScopedRingName m_Ring{"PxBound"};
    std::unique_ptr<RecordingEvents> m_Events;
    std::unique_ptr<TestableDriver> m_Driver;
};

TEST_F(PluginReplyBound, APluginThatNeverConfirmsItsOptionsIsGivenUp) {
    m_Driver->AwaitReply("OptionsEnabled");
    ASSERT_TRUE(WaitUntil([&] { return m_Events->Events().size() == 3; }));
    EXPECT_EQ(m_Events->Events(), (std::vector<long>{1, 9, 10})) << "IsDead, then the shut-down";
    EXPECT_EQ(m_Driver->GetTransportState(), TransportShutDown);
}

TEST_F(PluginReplyBound, AnAnswerInTimeEndsTheWait) {
    m_Driver->AwaitReply("OptionsEnabled");
    m_Driver->QueueOptionsEnabled();
    ASSERT_TRUE(WaitUntil([&] { return m_Driver->QueuedMessages() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(m_Events->Events().empty());
    EXPECT_EQ(m_Driver->GetTransportState(), TransportEnablingOptions);
}

TEST(PluginMessageQueue, DeviceStateIsUnknownForEveryDevice) {
    TestableDriver driver;
    for (const char* id : {"", "dev", "no such device"})
        EXPECT_EQ(driver.GetPellixDeviceState(id), DeviceState_Unknown) << id;
}

// ---------------------------------------------------------------------------------------------
// Pass-through events

// Hands each pass-through event to the test's handler.
class PassThroughEvents : public PellixEventManager {
public:
    void OnTransportPassThroughEvent(const char* name, const char*, bool*) override {
        if (handler)
            handler(name);
    }
    std::function<void(const std::string&)> handler;
};

// The application's handler of a double-feed event calls the plug-in, which sends an event of its
// own from within that call: when the inner event has been handled, the outer one is still in
// progress and its item still the current one.
TEST(PassThroughEvents, AnEventHandledInsideAnotherLeavesTheOuterEventsItemCurrent) {
    PassThroughEvents events;
    TestableDriver driver;
    driver.SetTransportEventManager(&events);
    driver.AddPluginItem(3);
    ItemInfo* doubleFed = driver.AddPluginItem(7);
    ASSERT_NE(driver.CurrentItem(), doubleFed) << "outside an event the eldest item is current";
    std::vector<std::string> seen;
    ItemInfo* currentAfterInner = nullptr;
    events.handler = [&](const std::string& name) {
        seen.push_back(name + (driver.CurrentItem() == doubleFed ? " with the double-fed item" : ""));
        if (name != "DFD_OVERRIDE_DECISION_NEEDED")
            return;
        driver.PassThroughEvent("<PassThroughEvent><EventName>Status</EventName></PassThroughEvent>");
        currentAfterInner = driver.CurrentItem();
    };
    driver.PassThroughEvent("<PassThroughEvent><EventName>DFD_OVERRIDE_DECISION_NEEDED</EventName>"
                            "<ItemId>7</ItemId></PassThroughEvent>");
    EXPECT_EQ(seen, (std::vector<std::string>{"DFD_OVERRIDE_DECISION_NEEDED with the double-fed item",
                                              "Status with the double-fed item"}));
    EXPECT_EQ(currentAfterInner, doubleFed) << "the inner event ended the outer one";
    EXPECT_NE(driver.CurrentItem(), doubleFed) << "after the events the eldest item is current again";
    driver.SetTransportEventManager(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The plug-in list document

TEST(PluginListDocument, NamesBecomeElementsAndNamesThatCannotAreLeftOut) {
    TestableDriver driver;
    XmlFileInfo empty;
    std::string emptyText;
    empty.Write(emptyText);
    EXPECT_EQ(driver.GetPluginListXML(), emptyText);

    driver.SetPluginList({{"/a/Acme_Check_Scanner.plugin", "Acme Check Scanner", 1, "None"},
                          {"/b/Bad<Name>.plugin", "Bad<Name>", 0, "x"},
                          {"/c/9Lives.plugin", "9Lives", 0, "x"},
                          {"/d/Detached.plugin", "Detached", 0, "Device is not attached"},
                          {"/e/Unknown.plugin", "Unknown", -1, "Device Connection Status Unknown"}});
    XmlFileInfo document;
    ASSERT_TRUE(document.Read(driver.GetPluginListXML()));
    EXPECT_EQ(document.GetValue("/PluginConnectionStatus/Acme__Check__Scanner/ConnectionStatus", true),
              "DeviceStatusAttached");
    EXPECT_EQ(document.GetValue("/PluginConnectionStatus/Detached/ConnectionStatus", true), "DeviceStatusDetached");
    EXPECT_EQ(document.GetValue("/PluginConnectionStatus/Detached/DisconnectedReason", true), "Device is not attached");
    EXPECT_EQ(document.GetValue("/PluginConnectionStatus/Unknown/ConnectionStatus", true), "DeviceStatusUnknown");
    EXPECT_EQ(document.GetElementCount("/PluginConnectionStatus/9Lives"), 0);
    EXPECT_EQ(document.GetElementCount("/PluginConnectionStatus/Bad"), 0);
}

// ---------------------------------------------------------------------------------------------
// Copying the shipped data

class ShippedDataCopy : public TempHomeTest {
protected:
    fs::path Source() const { return home() / "PluginData"; }
    fs::path Target() const { return home() / "data"; }
};

TEST_F(ShippedDataCopy, KeepsTopLevelFilesAndRefreshesSubFolders) {
    WriteFile(Source() / "top.ini", "shipped");
    WriteFile(Source() / "new.ini", "new");
    WriteFile(Source() / "sub" / "deep.txt", "shipped");
    WriteFile(Target() / "top.ini", "user");
    WriteFile(Target() / "sub" / "deep.txt", "old");
    ASSERT_TRUE(QdrFileUtil::RecursiveCopyFiles(Target().string(), Source().string(), false));
    EXPECT_EQ(ReadFile(Target() / "top.ini"), "user");
    EXPECT_EQ(ReadFile(Target() / "new.ini"), "new");
    EXPECT_EQ(ReadFile(Target() / "sub" / "deep.txt"), "shipped");
    EXPECT_TRUE(QdrFileUtil::RecursiveCopyFiles(Target().string(), Source().string(), true));
    EXPECT_EQ(ReadFile(Target() / "top.ini"), "shipped");
}

TEST_F(ShippedDataCopy, AnUnreadableSourceNeverEmptiesTheDestination) {
    fs::create_directories(Source() / "sub");
    fs::create_symlink(home() / "gone", Source() / "sub" / "settings.ini");
    WriteFile(Source() / "sub" / "other.ini", "other");
    WriteFile(Target() / "sub" / "settings.ini", "precious");
    EXPECT_FALSE(QdrFileUtil::RecursiveCopyFiles(Target().string(), Source().string(), false));
    EXPECT_EQ(ReadFile(Target() / "sub" / "settings.ini"), "precious");
    EXPECT_EQ(ReadFile(Target() / "sub" / "other.ini"), "other") << "the rest is still copied";
    for (const auto& entry : fs::directory_iterator(Target() / "sub"))
        EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << "no temporary file left";
}

TEST_F(ShippedDataCopy, LinksToFoldersAreNotFollowed) {
    WriteFile(Source() / "a.txt", "a");
    fs::create_directory_symlink(Source(), Source() / "loop");
    EXPECT_TRUE(QdrFileUtil::RecursiveCopyFiles(Target().string(), Source().string(), false));
    EXPECT_EQ(ReadFile(Target() / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(Target() / "loop"));
}

TEST_F(ShippedDataCopy, RefusesWhatCannotBeCopied) {
    WriteFile(Source() / "a.txt", "a");
    WriteFile(home() / "file", "x");
    EXPECT_FALSE(QdrFileUtil::RecursiveCopyFiles((home() / "file").string(), Source().string(), false))
        << "the destination is a file";
    EXPECT_FALSE(QdrFileUtil::RecursiveCopyFiles(Target().string(), (home() / "missing").string(), false));
    EXPECT_FALSE(QdrFileUtil::RecursiveCopyFiles("", Source().string(), false));
    EXPECT_EQ(ReadFile(home() / "file"), "x");
}

// Files in the user's folders are looked at before they are opened: nothing but a regular file is
// opened for reading, and a FIFO is never waited on.
TEST_F(ShippedDataCopy, OnlyRegularFilesAreOpenedAndAFifoIsNeverWaitedOn) {
    WriteFile(home() / "regular.ini", "x");
    fs::create_directories(home() / "folder");
    ASSERT_EQ(mkfifo((home() / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        QdrFileUtil::FileKind kind;
        const char* what;
    };
    for (const Case& c : {Case{"regular.ini", QdrFileUtil::FileKind::Regular, ""},
                          Case{"missing.ini", QdrFileUtil::FileKind::Missing, ""},
                          Case{"fifo", QdrFileUtil::FileKind::Other, "a FIFO"},
                          Case{"folder", QdrFileUtil::FileKind::Other, "a folder"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (home() / c.name).string();
        std::string what;
        EXPECT_EQ(QdrFileUtil::KindOfFile(path, &what), c.kind);
        EXPECT_EQ(what, c.what);
        int fd = QdrFileUtil::OpenRegularFileForReading(path);
        EXPECT_EQ(fd >= 0, c.kind == QdrFileUtil::FileKind::Regular);
        if (fd >= 0)
            close(fd);
    }
    EXPECT_EQ(QdrFileUtil::KindOfFile("/dev/null"), QdrFileUtil::FileKind::Other);

    // A FIFO shipped among the data files is left behind; the rest is copied.
    WriteFile(Source() / "a.ini", "a");
    ASSERT_EQ(mkfifo((Source() / "pipe.ini").c_str(), 0600), 0);
    EXPECT_TRUE(QdrFileUtil::RecursiveCopyFiles(Target().string(), Source().string(), false));
    EXPECT_EQ(ReadFile(Target() / "a.ini"), "a");
    EXPECT_FALSE(fs::exists(Target() / "pipe.ini"));
}

// ---------------------------------------------------------------------------------------------
// Windows

class AnsweringUi : public QDR::UI::UiProvider {
public:
    explicit AnsweringUi(int32_t answer) : m_Answer(answer) {}
    bool CanShowWindows() override { return true; }
    int32_t ShowSelection(const std::vector<std::string>&, const std::string&) override { return m_Answer; }
    int32_t ShowMessage(const std::string&, const std::string&) override {
        ++m_Messages;
        return 1;
    }
    int m_Messages = 0;

private:
    int32_t m_Answer;
};

TEST(Windows, SelectionAnswersTheConfirmedRowOrMinusOne) {
    const std::vector<std::string> three{"a", "b", "c"};
    struct Case {
        int32_t answer;
        std::vector<std::string> entries;
        int32_t expected;
    } cases[] = {{1, three, 1}, {-1, three, -1}, {0, {}, -1}, {3, three, -1}, {-7, three, -1}};
    for (const Case& c : cases) {
        AnsweringUi ui(c.answer);
        QDR::UI::SetUiProvider(&ui);
        EXPECT_EQ(QDR::SelectionDialog(c.entries, "t"), c.expected) << c.answer;
        EXPECT_TRUE(QDR::PopupMessageBox("m", "t"));
        EXPECT_EQ(ui.m_Messages, 1);
        QDR::UI::SetUiProvider(nullptr);
    }
}

TEST(Windows, WithoutAWindowSystemTheFirstEntryIsTakenAndMessagesReturnAtOnce) {
    EXPECT_EQ(QDR::SelectionDialog({"a", "b"}, "t"), 0);
    EXPECT_EQ(QDR::SelectionDialog({}, "t"), 0);
    EXPECT_TRUE(QDR::PopupMessageBox("m", "t"));
}

} // namespace
