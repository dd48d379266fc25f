// Documents from the simulated Scryon X carried through libSxEngine.so into the images the application
// gets: the scanner as it leaves the factory, its pages lit, cropped, compressed and delivered.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "ImagingOracles.h"
#include "cmn.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sxtest {
namespace {

using tolvan::test::Bytes;

struct PageEntries {
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc062)(DWORD, INT, INT, INT, INT*);
    Result (*devfunc068)(DWORD, INT, INT, INT, INT*);
};

PageEntries& Entries() {
    static PageEntries entries = [] {
        PageEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc037) BIND(devfunc062) BIND(devfunc068)
#undef BIND
        return e;
    }();
    return entries;
}

// One application message; the entries of an image set copied out before the set is released as the
// application releases it.
struct Event {
    int id;
    uint32_t doc;
    uint32_t value;
    std::vector<Bytes> entries;
    // Inside WMPAR_SORTER_SET_ITEM_OUTPUT, while the run waits for the pocket: GetIQAResults, GetIQAValues.
    Result iqaResults = 0, iqaValues = 0;
};

class Application {
public:
    static DWORD device;

    static void Callback(int, char*, int id, void* data) {
        Event event{id, 0, 0, {}, 0, 0};
        const bool set = id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION;
        if (set && data != nullptr) {
            auto* images = static_cast<_ImagesStruct*>(data);
            event.doc = images->DocNumber;
            for (int i = 0; i < 10; ++i) {
                const _CompressedImage& entry = images->Images[i];
                event.entries.emplace_back(entry.pBuffer, entry.pBuffer + entry.BufferLen);
            }
            cmnFreeImagesBuffer(images);
        } else if (data != nullptr && id != WMPAR_SNIPPETS_READY && id != WMPAR_MAGCARD) {
            std::memcpy(&event.doc, data, sizeof event.doc);
            event.value = event.doc;
        }
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT) {
            INT out = 0;
            event.iqaResults = Entries().devfunc062(device, INT(event.doc), 0, 0, &out);
            event.iqaValues = Entries().devfunc068(device, INT(event.doc), 0, 0, &out);
            Entries().devfunc037(device, event.doc, 1);
        }
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.push_back(std::move(event));
        s_Changed.notify_all();
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Events.clear();
    }
    static std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Events;
    }
    static bool WaitForCount(int id, size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, bound, [&] {
            return size_t(std::count_if(s_Events.begin(), s_Events.end(), [&](const Event& e) { return e.id == id; })) >=
                   count;
        });
    }

private:
    static std::mutex s_Mutex;
    static std::condition_variable s_Changed;
    static std::vector<Event> s_Events;
};
DWORD Application::device = 0;
std::mutex Application::s_Mutex;
std::condition_variable Application::s_Changed;
std::vector<Event> Application::s_Events;

// A page of white paper, one pixel per millimetre of a 170 x 80 mm document, with a black band
// printed from `low` to `high` millimetres above its lower edge.
std::string BandPage(const std::filesystem::path& file, int low, int high) {
    constexpr int kWidth = 170, kHeight = 80;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight, 0xFF);
    for (int row = kHeight - high; row < kHeight - low; ++row)
        std::fill_n(pixels.begin() + size_t(row) * kWidth, kWidth, 0x00);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_GRAY;
    EXPECT_NE(0, png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), kWidth, nullptr));
    return file.string();
}

// Mean level of the rows of a top-down picture that lie from `low` to `high` millimetres above its
// lower edge, in the middle half of its width.
template <class Level>
double BandMean(int width, int height, int dpi, double low, double high, const Level& level) {
    const int first = height - 1 - int(high * dpi / 25.4), last = height - 1 - int(low * dpi / 25.4);
    double sum = 0;
    size_t count = 0;
    for (int y = std::max(0, first); y <= last && y < height; ++y)
        for (int x = width / 4; x < 3 * width / 4; ++x, ++count)
            sum += level(x, y);
    return count == 0 ? -1.0 : sum / double(count);
}

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

class ImagePages : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
    }
    void TearDown() override {
        // What went wrong, from the engine's side.
        if (HasFailure())
            for (const std::string& line : EngineLog::Lines())
                if (line.find("ERROR") != std::string::npos || line.find("COMP") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        EngineTest::TearDown();
        Application::Clear();
    }
    // The scanner as attached, its memories untouched.
    void Connect(int model, const char* name, const std::string& settings = "") {
        config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n" + settings);
        scanner = Attach(model, name);
        ASSERT_TRUE(Create());
        ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>(name), &Application::Callback, &id));
        Application::device = id;
        ASSERT_TRUE(WaitState(id, 3));
    }
    Result SetParameters(const std::function<void(_DeviceParameters&)>& change) {
        _DeviceParameters p{};
        EXPECT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = 0;
        change(p);
        return Entries().devfunc025(id, p);
    }
    void AddDocument(uint32_t seed, const std::string& frontPng = "", const std::string& rearPng = "") {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = seed;
        d.frontPng = frontPng.empty() ? nullptr : frontPng.c_str();
        d.rearPng = rearPng.empty() ? nullptr : rearPng.c_str();
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
    }
    void Run(size_t documents) {
        ASSERT_EQ(0u, engine.devfunc031(id));
        ASSERT_TRUE(WaitState(id, 5));
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(Application::WaitForCount(WMPAR_DOC_COMPLETED, documents));
        ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(30)));
    }

    DWORD id = 0;
    uint32_t scanner = 0;
};

} // namespace


// A side's bitonal TIFF and grey JPEG: the paper comes out light and the printed band dark, where it
// lies on the page (front: the code-line band, rear: a band higher up).
void ExpectSide(const Bytes& tiff, const Bytes& jpeg, int dpi, double bandLow, double bandHigh, const char* side) {
    SCOPED_TRACE(side);
    std::string error;
    const std::vector<tolvan::test::TiffPage> pages = tolvan::test::ReadTiffWithLibtiff(tiff.data(), int(tiff.size()), &error);
    ASSERT_EQ(1u, pages.size()) << error;
    const tolvan::test::BitonalPixels& bits = pages[0].pixels;
    ASSERT_GT(bits.width, 2 * dpi);
    ASSERT_GT(bits.height, dpi);
    auto black = [&](int x, int y) { return bits.black[size_t(y) * bits.width + x] ? 1.0 : 0.0; };
    EXPECT_GT(BandMean(bits.width, bits.height, dpi, bandLow + 2, bandHigh - 2, black), 0.9) << "band";
    EXPECT_LT(BandMean(bits.width, bits.height, dpi, 45, 65, black), 0.05) << "paper";

    const tolvan::test::DecodedJpeg grey = tolvan::test::DecodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(grey.ok) << grey.error;
    ASSERT_EQ(1, grey.components);
    EXPECT_EQ(bits.width, grey.width);
    EXPECT_EQ(bits.height, grey.height);
    auto level = [&](int x, int y) { return double(grey.pixels[size_t(y) * grey.width + x]); };
    EXPECT_LT(BandMean(grey.width, grey.height, dpi, bandLow + 2, bandHigh - 2, level), 60.0) << "band";
    EXPECT_GT(BandMean(grey.width, grey.height, dpi, 45, 65, level), 150.0) << "paper";
}

struct ModelCase {
    int model;
    const char* serial;
};

class ImagePagesOfModel : public ImagePages, public ::testing::WithParamInterface<ModelCase> {};

// The scanner as it leaves the factory, automatic offset calibration at the start included: front
// and rear bitonal and grey images of every document reach the application, decoded by libtiff and
// libjpeg, the scene on them, in the order of the document's messages.
TEST_P(ImagePagesOfModel, FactoryScannerDeliversLitPagesInMessageOrder) {
    Connect(GetParam().model, GetParam().serial);
    const std::string front = BandPage(home() / "front.png", 4, 14);
    const std::string rear = BandPage(home() / "rear.png", 30, 40);
    ASSERT_EQ(0u, SetParameters([&](_DeviceParameters& p) {
        p.ImagePropertiesFront1 = {1, 0, 200, 256, 5};
        p.ImagePropertiesFront2 = {2, 0, 200, 256, 50};
        p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
        p.ImagePropertiesRear2 = {2, 0, 200, 256, 50};
    }));
    for (uint32_t seed = 1; seed <= 3; ++seed)
        AddDocument(seed, front, rear);
    Run(3);

    if (GetParam().model == SCRYONXSIM_MODEL_MSX_PLUS) {
        EXPECT_TRUE(EngineLog::Contains("Offset calibration result Success 1"));
    }
    const std::vector<Event> events = Application::Events();
    for (const Event& e : events) {
        EXPECT_FALSE(e.id == WMPAR_SORTER_EXCEPTION && (e.value & 0xFFFF) != 316) << "exception " << e.value;
    }
    EXPECT_EQ(0u, EngineLog::Count("COMP Cropping failed"));
    size_t documents = 0;
    for (const Event& created : events) {
        if (created.id != WMPAR_SORTER_NEW_DOCUMENT)
            continue;
        ++documents;
        const uint32_t doc = created.doc;
        SCOPED_TRACE("document " + std::to_string(doc));
        std::vector<int> order;
        const Event* images = nullptr;
        for (const Event& e : events) {
            if (e.doc != doc || e.id == WMPAR_SORTER_EXCEPTION ||
                (e.id != WMPAR_IMAGES_READY && e.id < WMPAR_SORTER_NEW_DOCUMENT))
                continue;
            order.push_back(e.id);
            if (e.id == WMPAR_IMAGES_READY)
                images = &e;
        }
        // Nothing is asked for upstream, so the pocket is asked for at once; the in-pocket report and
        // the images follow in either order, and the completion ends the document's messages.
        const std::vector<int> expected = {WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_SET_ITEM_OUTPUT};
        ASSERT_EQ(order.size(), 5u);
        EXPECT_EQ(expected, std::vector<int>(order.begin(), order.begin() + 2));
        std::vector<int> rest(order.begin() + 2, order.end());
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(std::vector<int>({WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, WMPAR_IMAGES_READY, WMPAR_DOC_COMPLETED}),
                  rest);
        EXPECT_EQ(WMPAR_DOC_COMPLETED, order.back());
        ASSERT_NE(nullptr, images);
        ASSERT_EQ(10u, images->entries.size());
        ExpectSide(images->entries[0], images->entries[1], 200, 4, 14, "front");
        ExpectSide(images->entries[2], images->entries[3], 200, 30, 40, "rear");
        for (size_t i = 4; i < 10; ++i)
            EXPECT_TRUE(images->entries[i].empty()) << "entry " << i;
    }
    EXPECT_EQ(3u, documents);
}

INSTANTIATE_TEST_SUITE_P(Models, ImagePagesOfModel,
                         ::testing::Values(ModelCase{SCRYONXSIM_MODEL_MSX_PLUS, "SXPAGE0001"},
                                           ModelCase{SCRYONXSIM_MODEL_MSX, "SXPAGE0002"}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             return std::string(info.param.model == SCRYONXSIM_MODEL_MSX ? "Msx" : "Plus");
                         });

// A two-pocket Plus asked for decision images, none of them franked: the images message itself
// comes before the pocket is asked for, and no separate decision message. The application
// releases every set; the multi-page file holds the front page first, then the rear, as libtiff
// reads them back.
TEST_F(ImagePages, ImagesForTheDecisionComeBeforeThePocketWithTheirPages) {
    config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n");
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXPAGE0003");
    const uint8_t reversible = 1; // with it the identity's second pocket counts
    ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 18, &reversible, 1));
    ASSERT_TRUE(Create());
    ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>("SXPAGE0003"), &Application::Callback, &id));
    Application::device = id;
    ASSERT_TRUE(WaitState(id, 3));
    const std::string front = BandPage(home() / "front.png", 4, 14);
    const std::string rear = BandPage(home() / "rear.png", 30, 40);
    constexpr uint32_t kForDecision = 0x20000;
    ASSERT_EQ(0u, SetParameters([&](_DeviceParameters& p) {
        p.ImagePropertiesFront1 = {1 | kForDecision, 2, 200, 256, 5}; // single and a page
        p.ImagePropertiesFront2 = {2, 0, 200, 256, 50};
        p.ImagePropertiesRear1 = {1, 1, 200, 256, 5}; // a page only
    }));
    AddDocument(1, front, rear);
    AddDocument(2, front, rear);
    Run(2);

    const std::vector<Event> events = Application::Events();
    for (const Event& e : events) {
        EXPECT_FALSE(e.id == WMPAR_SORTER_EXCEPTION && (e.value & 0xFFFF) != 316) << "exception " << e.value;
    }
    for (uint32_t doc : {1u, 2u}) {
        SCOPED_TRACE("document " + std::to_string(doc));
        std::vector<int> order;
        const Event* images = nullptr;
        for (const Event& e : events) {
            if (e.doc != doc || e.id == WMPAR_SORTER_EXCEPTION)
                continue;
            if (e.id == WMPAR_IMAGES_READY)
                images = &e;
            if (e.id == WMPAR_COMPRESSED_IMG_FOR_DECISION || e.id == WMPAR_SORTER_SET_ITEM_OUTPUT ||
                e.id == WMPAR_IMAGES_READY || e.id == WMPAR_DOC_COMPLETED)
                order.push_back(e.id);
        }
        EXPECT_EQ(std::vector<int>({WMPAR_IMAGES_READY, WMPAR_SORTER_SET_ITEM_OUTPUT, WMPAR_DOC_COMPLETED}), order);
        ASSERT_NE(nullptr, images);
        {
            const Event* set = images;
            ASSERT_EQ(10u, set->entries.size());
            std::string error;
            const auto single = tolvan::test::ReadTiffWithLibtiff(set->entries[0].data(), int(set->entries[0].size()), &error);
            ASSERT_EQ(1u, single.size()) << error;
            EXPECT_TRUE(set->entries[2].empty()) << "the rear image is a page only";
            const auto pages = tolvan::test::ReadTiffWithLibtiff(set->entries[4].data(), int(set->entries[4].size()), &error);
            ASSERT_EQ(2u, pages.size()) << error;
            EXPECT_EQ(single[0].pixels, pages[0].pixels) << "the front page first";
            EXPECT_NE(pages[0].pixels, pages[1].pixels);
            for (size_t i = 5; i < 10; ++i)
                EXPECT_TRUE(set->entries[i].empty()) << "entry " << i;
        }
        const tolvan::test::DecodedJpeg grey = tolvan::test::DecodeJpeg(images->entries[1].data(), images->entries[1].size());
        EXPECT_TRUE(grey.ok) << grey.error;
    }
}

// No IQA engine on this platform: each document's images pass the analysis unchecked on their way to
// the application, and its reads of a document's results while the run waits for the pocket answer
// that no engine is enabled.
TEST_F(ImagePages, ImageQualityAnalysisChecksNothingOnThisPlatform) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXPAGE0004");
    const std::string front = BandPage(home() / "front.png", 4, 14);
    const std::string rear = BandPage(home() / "rear.png", 30, 40);
    ASSERT_EQ(0u, SetParameters([&](_DeviceParameters& p) {
        p.ImagePropertiesFront1 = {1, 0, 200, 256, 5};
        p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
    }));
    AddDocument(1, front, rear);
    AddDocument(2, front, rear);
    Run(2);
    size_t sets = 0, decisions = 0;
    for (const Event& e : Application::Events()) {
        EXPECT_FALSE(e.id == WMPAR_SORTER_EXCEPTION && (e.value & 0xFFFF) != 316) << "exception " << e.value;
        SCOPED_TRACE("document " + std::to_string(e.doc));
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT) {
            ++decisions;
            EXPECT_EQ(285u, e.iqaResults);
            EXPECT_EQ(285u, e.iqaValues);
        }
        if (e.id != WMPAR_IMAGES_READY)
            continue;
        ++sets;
        EXPECT_FALSE(e.entries[0].empty());
        EXPECT_FALSE(e.entries[2].empty());
        EXPECT_TRUE(EngineLog::Contains("IQAProcessing(" + std::to_string(e.doc) + ",0x"));
    }
    EXPECT_EQ(2u, sets);
    EXPECT_EQ(2u, decisions);
    EXPECT_EQ(2u, EngineLog::Count("IQAProcessing IQA ("));
    EXPECT_FALSE(EngineLog::Contains("OVERLOAD"));
    EXPECT_FALSE(EngineLog::Contains("CIQAMac::IsIQAEnabled")) << "no engine, no question";
}

} // namespace sxtest
