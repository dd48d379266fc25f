// The pass-through commands on images, code lines and image quality against the real scanner
// library: a bundle folder holds libBRMAPI.so and the simulated scanner in its drivers folder,
// the plug-in scans items on the simulated RE240, and the commands run on the images it delivered.

#include "LQScannerSim.h"
#include "PassThroughCall.h"
#include "PluginMain.h"
#include "TempHome.h"

#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pellix::test {
namespace {

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    if (!text.empty() && text.back() == ',')
        fields.emplace_back();
    return fields;
}

// What a reader's call answers: the result, or 0, the line and one confidence per character.
std::string ReaderAnswer(int result, const char* line, const signed char* confidences) {
    if (result != 0)
        return std::to_string(result);
    std::string answer = "0," + std::string(line);
    for (size_t i = 0; i < std::strlen(line); ++i)
        answer += "," + std::to_string(confidences[i]);
    return answer;
}

// The core's side: items created and pocketed as they come, every image written to a file of
// the run's folder, and the pass-through reply kept.
class RoadHost : public PellixInterface {
public:
    PluginMain* plugin = nullptr;
    fs::path folder;

    void NewItem(std::string id, int32_t item) override { plugin->ItemCreated(id, item); }
    void NewImage(std::string, void* data, int32_t count, std::string xml) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        const bool tiff = count > 4 && bytes[0] == 'I' && bytes[1] == 'I';
        const fs::path path = folder / ("item" + Value(xml, "/NewImage/ItemNumber") + "-" + Value(xml, "/NewImage/Side") +
                                        "-" + Value(xml, "/NewImage/ColorType") + (tiff ? ".tif" : ".jpg"));
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), count);
        std::lock_guard<std::mutex> lock(mutex);
        images.push_back(path);
    }
    void EndOfUpstreamData(std::string id, std::string xml) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            codeLines.push_back(Value(xml, "/ItemUpstreamData/MICR1"));
        }
        plugin->ProcessItem(id, "<ItemProcessInstructions><TargetLogicalPocket>1</TargetLogicalPocket></ItemProcessInstructions>");
    }
    void FeedingStopped(std::string, PellixFeedSources, PellixFeedingStoppedReasons) override {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    void StartedExceptionHandling(std::string id, std::string xml) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            exceptions.push_back(Value(xml, "/Exception/OEM_Error/Number"));
        }
        changed.notify_all();
        plugin->ExceptionProcessed(id);
    }
    void SendPassThroughMessage(std::string, std::string xml) override {
        if (xml.find("<PassThroughReturn>") == std::string::npos)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        reply = Value(xml, "/PassThroughReturn/Return");
    }
    void DeviceIsIdle(std::string) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++idle;
        changed.notify_all();
    }
    // Until the device reports idle after `before` reports, or an exception comes.
    bool WaitIdleOrException(size_t before) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return idle > before || !exceptions.empty(); });
    }
    bool WaitStopped() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return stopped; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    size_t idle = 0;
    std::vector<fs::path> images;
    std::vector<std::string> codeLines, exceptions;
    std::string reply;
};

// What the simulator's control API offers the fixture.
struct Simulator {
    void* handle = nullptr;
    decltype(&LQScannerSim_DefaultConfig) DefaultConfig = nullptr;
    decltype(&LQScannerSim_Attach) Attach = nullptr;
    decltype(&LQScannerSim_Reset) Reset = nullptr;
    decltype(&LQScannerSim_DefaultDocument) DefaultDocument = nullptr;
    decltype(&LQScannerSim_AddDocument) AddDocument = nullptr;
};

// The E-13B lines printed on the items.
const char* const Printed[] = {"<0001<:021000021:123456;", "<0002<:021000021:123456;", "<0003<:021000021:123456;"};

// The bundle laid out with the real library and the simulator in drivers/, three items scanned on
// the simulated RE240 through the plug-in, their images kept as files. The library and the
// simulator load once per process, so the whole suite shares one scan.
struct Road {
    void Start();
    void Stop();
    const fs::path& home() const { return m_Home.path(); }
    std::string Pass(const std::string& method, const std::vector<std::string>& args);
    // The library's own entry point, from the copy the plug-in loaded.
    template <typename F> F Direct(const char* name);

    TempHome m_Home;
    Simulator m_Sim;
    RoadHost m_Host;
    std::unique_ptr<PluginMain> m_Plugin;
    std::vector<fs::path> m_Bitonal, m_Grey;
    bool started = false;
};

void Road::Start() {
    setenv("PELLIX_BRENMAR_USB", "sim", 1);
    setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
    const fs::path drivers = home() / "program/drivers";
    fs::create_directories(drivers);
    fs::create_directories(home() / "data/drivers");
    fs::create_directories(home() / "run");
    fs::copy_file(BRMAPI_LIBRARY, drivers / "libBRMAPI.so");
    fs::copy_file(LQSCANNERSIM_LIBRARY, drivers / "libLQScannerSim.so");
    fs::copy_file(fs::path(BRENMAR_PLUGIN_DATA) / "drivers/keldscan.ini", home() / "data/drivers/keldscan.ini");
    // Loaded first, from the drivers folder: the library takes this instance of the simulator.
    m_Sim.handle = dlopen((drivers / "libLQScannerSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_Sim.handle, nullptr) << dlerror();
    m_Sim.DefaultConfig = reinterpret_cast<decltype(m_Sim.DefaultConfig)>(dlsym(m_Sim.handle, "LQScannerSim_DefaultConfig"));
    m_Sim.Attach = reinterpret_cast<decltype(m_Sim.Attach)>(dlsym(m_Sim.handle, "LQScannerSim_Attach"));
    m_Sim.Reset = reinterpret_cast<decltype(m_Sim.Reset)>(dlsym(m_Sim.handle, "LQScannerSim_Reset"));
    m_Sim.DefaultDocument = reinterpret_cast<decltype(m_Sim.DefaultDocument)>(dlsym(m_Sim.handle, "LQScannerSim_DefaultDocument"));
    m_Sim.AddDocument = reinterpret_cast<decltype(m_Sim.AddDocument)>(dlsym(m_Sim.handle, "LQScannerSim_AddDocument"));
    ASSERT_TRUE(m_Sim.DefaultConfig && m_Sim.Attach && m_Sim.Reset && m_Sim.DefaultDocument && m_Sim.AddDocument);
    m_Sim.Reset();
    LQScannerSimConfig config;
    m_Sim.DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    ASSERT_EQ(m_Sim.Attach(&config, &board), 1);
    for (const char* line : Printed) {
        LQScannerSimDocument document;
        m_Sim.DefaultDocument(&document);
        document.font = LQSCANNERSIM_FONT_E13B;
        std::snprintf(document.codeline, sizeof document.codeline, "%s", line);
        ASSERT_EQ(m_Sim.AddDocument(board, &document), 1);
    }

    m_Host.folder = home() / "run";
    m_Plugin = std::make_unique<PluginMain>(PluginMain::Version);
    m_Host.plugin = m_Plugin.get();
    m_Plugin->UsePellixInterface(&m_Host);
    ASSERT_TRUE(m_Plugin->InitializePlugin("<InitializePlugin><LocalDataDirectory>" + (home() / "data").string() +
                                           "</LocalDataDirectory><LocalProgramDirectory>" +
                                           (home() / "program").string() + "</LocalProgramDirectory></InitializePlugin>"));
    ASSERT_TRUE(m_Plugin->InitializeDevices());
    std::string xml;
    ASSERT_TRUE(m_Plugin->GetDeviceConfiguration("SN", xml));
    ASSERT_TRUE(m_Plugin->EnableOptions(
        "SN",
        "<GenericOptions><OptionalDevices><NeedImaging>true</NeedImaging><NeedFrontImage1>true</NeedFrontImage1>"
        "<NeedFrontImage2>true</NeedFrontImage2></OptionalDevices></GenericOptions>",
        "<UniqueOptions><Misc><UseBatchMode>false</UseBatchMode></Misc></UniqueOptions>"));
    ASSERT_TRUE(m_Plugin->StartFeeding("SN", FeedSourceMainHopper, 3));
    ASSERT_TRUE(m_Host.WaitStopped());
    ASSERT_EQ(m_Host.codeLines.size(), 3u);
    ASSERT_TRUE(m_Host.exceptions.empty());
    for (const fs::path& image : m_Host.images)
        if (image.filename().string().find("Front-Bitonal") != std::string::npos)
            m_Bitonal.push_back(image);
        else if (image.filename().string().find("Front-Gray") != std::string::npos)
            m_Grey.push_back(image);
    ASSERT_EQ(m_Bitonal.size(), 3u);
    ASSERT_EQ(m_Grey.size(), 3u);
    started = true;
}

void Road::Stop() {
    if (m_Plugin)
        m_Plugin->ShutdownPlugin();
    m_Plugin.reset();
    if (m_Sim.handle != nullptr) {
        m_Sim.Reset();
        dlclose(m_Sim.handle);
    }
    unsetenv("PELLIX_BRENMAR_TIME_SCALE");
}

std::string Road::Pass(const std::string& method, const std::vector<std::string>& args) {
    const std::string xml = brenmar::PassThroughCall(method, args);
    {
        std::lock_guard<std::mutex> lock(m_Host.mutex);
        m_Host.reply = "(no reply)";
    }
    m_Plugin->ReceivePassThroughMessage("SN", xml);
    std::lock_guard<std::mutex> lock(m_Host.mutex);
    return m_Host.reply;
}

template <typename F> F Road::Direct(const char* name) {
    void* library = dlopen((home() / "program/drivers/libBRMAPI.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    F function = reinterpret_cast<F>(dlsym(library, name));
    if (library != nullptr)
        dlclose(library);
    return function;
}

class PassThroughRealLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_Road = new Road;
        s_Road->Start();
    }
    static void TearDownTestSuite() {
        s_Road->Stop();
        delete s_Road;
        s_Road = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_Road->started) << "the items were not scanned";
    }
    const fs::path& home() const { return s_Road->home(); }
    std::string Pass(const std::string& method, const std::vector<std::string>& args) { return s_Road->Pass(method, args); }
    template <typename F> F Direct(const char* name) { return s_Road->Direct<F>(name); }

    static Road* s_Road;
    const std::vector<fs::path>& m_Bitonal = s_Road->m_Bitonal;
    const std::vector<fs::path>& m_Grey = s_Road->m_Grey;
};
Road* PassThroughRealLibrary::s_Road = nullptr;

TEST_F(PassThroughRealLibrary, StoredImagesAndTheirCodeLineTag) {
    const std::string front = m_Bitonal[0].string();
    EXPECT_EQ(Pass("KELDGetTiffPages", {front}), "1");
    EXPECT_EQ(Pass("KELDGetTiffPages", {(home() / "run/none.tif").string()}).substr(0, 1), "-");

    // Joined, the first two items are one file of two pages.
    const std::string joined = (home() / "run/joined.tif").string();
    ASSERT_EQ(Pass("KELDCopyFile", {front, joined}), "0");
    ASSERT_EQ(Pass("KELDCombineTIFFS", {joined, m_Bitonal[1].string()}), "0");
    EXPECT_EQ(Pass("KELDGetTiffPages", {joined}), "2");
    {
        TIFF* tiff = TIFFOpen(joined.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(tiff), 2);
        TIFFClose(tiff);
    }

    // The code-line tag: a delivered image carries it; a line written into a copy or
    // over the delivered one reads back; a page without the tag answers -315.
    const std::string delivered = (home() / "run/delivered.tif").string();
    ASSERT_EQ(Pass("KELDCopyFile", {front, delivered}), "0");
    const std::string scanned = Pass("KELDGetMicrLine", {delivered, "1"});
    // The plug-in's images hold the tag, with an empty line: an empty answer reads "0".
    EXPECT_EQ(scanned, "0");
    GTEST_LOG_(INFO) << "the delivered image's code line: " << scanned;
    const std::string tagged = (home() / "run/tagged.tif").string();
    const std::string line = "T021000021T123456U0001U";
    EXPECT_EQ(Pass("KELDSetMicrLine", {front, "1", line, std::to_string(line.size()), tagged}), "1");
    EXPECT_EQ(Pass("KELDGetMicrLine", {tagged, "1"}), line);
    EXPECT_EQ(Pass("KELDUpdateMicrLine", {delivered, "T1T", "3"}), "0");
    EXPECT_EQ(Pass("KELDGetMicrLine", {delivered, "1"}), "T1T");
    const std::string untagged = (home() / "run/untagged.tif").string();
    {
        TIFF* tiff = TIFFOpen(untagged.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        unsigned char row = 0x0F;
        TIFFWriteScanline(tiff, &row, 0, 0);
        TIFFClose(tiff);
    }
    EXPECT_EQ(Pass("KELDGetMicrLine", {untagged, "1"}), "-315");
    // Not exported by this library.
    EXPECT_EQ(Pass("KeldCloseImageWindow", {"1"}), "-1");
    EXPECT_EQ(Pass("KELDSetImageMultPage", {front, "1", "1"}), "-1");
}

// The optical reader on a delivered bitonal image answers through the plug-in exactly as the
// library answers when called directly on the same file.
TEST_F(PassThroughRealLibrary, TheOpticalReaderReadsADeliveredBitonalImage) {
    const auto find = Direct<int (*)(char*, int, int, char*, char*)>("FindE13BMicr");
    ASSERT_NE(find, nullptr);
    for (size_t item = 0; item < m_Bitonal.size(); ++item) {
        SCOPED_TRACE(item);
        std::string file = m_Bitonal[item].string();
        char line[256] = {};
        signed char confidences[256] = {};
        const int result = find(file.data(), 1, 0, line, reinterpret_cast<char*>(confidences));
        const std::string expected = ReaderAnswer(result, line, confidences);
        const std::string answer = Pass("FindE13BMicr", {file, "1", "0"});
        EXPECT_EQ(answer, expected);
        ASSERT_EQ(result, 0) << "the reader did not find the code line";
        // One confidence per character of the line.
        EXPECT_EQ(Fields(answer).size(), 2 + std::strlen(line));
        GTEST_LOG_(INFO) << "printed " << Printed[item] << ", read \"" << line << "\"";
        // The delivered line reads exactly, behind the blanks of the margin.
        const std::string read = line;
        const size_t first = read.find_first_not_of(' ');
        EXPECT_EQ(first == std::string::npos ? "" : read.substr(first), Printed[item]);
    }
    EXPECT_EQ(Pass("FindE13BMicr", {(home() / "run/none.tif").string(), "1", "0"}).find(','), std::string::npos);
}

// Image quality analysis of a delivered image: the result, two texts and the 32 test results.
TEST_F(PassThroughRealLibrary, AnalysisAnswersItsResultTextsAndThirtyTwoResults) {
    const std::string front = m_Bitonal[0].string();
    const std::vector<std::string> args = {front, "1", "0", "", "16777215", "0", "0", "0", "0", "0", "0", "0"};
    const std::string answer = Pass("IQAStatus", args);
    const std::vector<std::string> fields = Fields(answer);
    ASSERT_GE(fields.size(), 35u) << answer;
    GTEST_LOG_(INFO) << "IQAStatus: " << answer;
    EXPECT_GE(std::stoi(fields[0]), 0) << answer;
    // The 32 results are the last fields; with the start variant the library keeps them.
    const std::string kept = Pass("IQAStatusStart", args);
    EXPECT_EQ(Fields(kept)[0], fields[0]) << kept;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(Pass("GetIQAStatus", {std::to_string(i)}), fields[fields.size() - 32 + i]) << i;
    EXPECT_EQ(Pass("GetIQAStatus", {"32"}), "-1");
    // A grey image read from its file.
    const std::string grey = Pass("IQAStatusGray", {m_Grey[0].string(), "0", "4194304", "0", "0", "0", "0", "0", "0", "0"});
    EXPECT_GE(Fields(grey).size(), 35u) << grey;
    EXPECT_EQ(Pass("IQAStatus", {(home() / "run/none.tif").string(), "1", "0", "", "1", "0", "0", "0", "0", "0", "0", "0"})
                  .substr(0, 5),
              "-103,");
    // The size table and the size check of two delivered images.
    int widths[2] = {1700, 1200}, heights[2] = {800, 600};
    const std::string w = std::to_string(reinterpret_cast<uintptr_t>(widths));
    const std::string h = std::to_string(reinterpret_cast<uintptr_t>(heights));
    EXPECT_EQ(Pass("SetStandardCheckSizes", {"0", w, h, "20"}), "-552");
    EXPECT_EQ(Pass("SetStandardCheckSizes", {"2", w, h, "20"}), "0");
    EXPECT_EQ(Pass("SetStandardCheckSizeIndex", {"0", "0", "1700", "800", "20"}), "0");
    EXPECT_EQ(Pass("IQAVerifySizeDocument", {"0", front, "0", m_Bitonal[1].string(), "10"}), "0");
    EXPECT_EQ(Fields(Pass("KELDAPICheckDensity", {})).size(), 2u);
}

// An image record of the application's: filled from a delivered image by address, then read by the
// optical reader in memory, which answers through the plug-in as the library does directly.
TEST_F(PassThroughRealLibrary, ImageRecordsTheApplicationOwnsAreReachedByAddress) {
    std::vector<uint8_t> record(8 << 20, 0);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(record.data()));
    ASSERT_EQ(Pass("BRMLoadImage", {m_Bitonal[0].string(), "1", address, std::to_string(record.size() - 8)}), "0");
    uint32_t width = 0, height = 0;
    {
        TIFF* tiff = TIFFOpen(m_Bitonal[0].c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tiff);
    }
    int16_t fields[4];
    std::memcpy(fields, record.data(), sizeof fields);
    EXPECT_EQ(fields[0], int(width));
    EXPECT_EQ(fields[1], int(height));
    EXPECT_EQ(fields[2], 1);

    const auto findMem = Direct<int (*)(char*, char*, char*)>("FindE13BMicrMem");
    ASSERT_NE(findMem, nullptr);
    char line[256] = {};
    signed char confidences[256] = {};
    const int result = findMem(reinterpret_cast<char*>(record.data()), line, reinterpret_cast<char*>(confidences));
    const std::string expected = ReaderAnswer(result, line, confidences);
    EXPECT_EQ(Pass("FindE13BMicrMem", {address}), expected);
    GTEST_LOG_(INFO) << "FindE13BMicrMem: " << expected;
}

// Address arguments that name no buffer answer -102 with the real library too: it is never called.
TEST_F(PassThroughRealLibrary, RefusedAddressesAnswerBadParameter) {
    for (const char* address : {"", "abc", "-5", "0", "18446744073709551616"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Pass("FindE13BMicrMem", {address}), "-102");
        EXPECT_EQ(Pass("BRMLoadImage", {m_Bitonal[0].string(), "1", address, "100000"}), "-102");
        EXPECT_EQ(Pass("SetStandardCheckSizes", {"1", address, address, "20"}), "-102");
        EXPECT_EQ(Pass("KELDGraySaturate", {address, "0", "255", "0", "0"}), "-102");
    }
}

// With the printer set to print bitmaps (the device configuration sets it), the routine clear
// before each fixed endorsement names no bitmap: there is nothing to clear, and the scanner must
// not be reported lost for it.
TEST_F(PassThroughRealLibrary, ClearingThePrintersDataBeforeAnEndorsementRaisesNoException) {
    PluginMain& plugin = *s_Road->m_Plugin;
    size_t idle;
    {
        std::lock_guard<std::mutex> lock(s_Road->m_Host.mutex);
        idle = s_Road->m_Host.idle;
    }
    EXPECT_TRUE(plugin.ClearAllPrintData());
    // A later message runs after any exception the clear posted.
    plugin.PutMessage(UM_DeviceIsIdle, nullptr, nullptr);
    ASSERT_TRUE(s_Road->m_Host.WaitIdleOrException(idle));
    std::lock_guard<std::mutex> lock(s_Road->m_Host.mutex);
    EXPECT_TRUE(s_Road->m_Host.exceptions.empty()) << s_Road->m_Host.exceptions.front();
}

} // namespace
} // namespace pellix::test
