// A virtually endorsed document through libSxEngine.so over the simulated Scryon X: the text drawn into
// the rear image the application is delivered, against the same document scanned without it. Drawing
// needs a display (the program runs again under a virtual X server of its own); without one the case
// is skipped.

#include "DeviceParameters.h"
#include "EngineFixture.h"
#include "ImagingOracles.h"
#include "cmn.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace sxtest {
namespace {

using tolvan::test::Bytes;

struct EndorseEntries {
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc032)(DWORD);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc059)(DWORD, INT, DWORD, LPVOID);
    Result (*devfunc060)(DWORD, DWORD, char*, char*, DWORD);
};

EndorseEntries& Entries() {
    static EndorseEntries entries = [] {
        EndorseEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc025) BIND(devfunc026) BIND(devfunc032) BIND(devfunc037) BIND(devfunc059) BIND(devfunc060)
#undef BIND
        return e;
    }();
    return entries;
}

// The display the program was started with; the engine fixture hides it from the other engine tests.
const std::string g_Display = [] {
    const char* display = std::getenv("DISPLAY");
    return std::string(display != nullptr ? display : "");
}();

// Area properties of the endorsement entries.
constexpr DWORD kRect = 0, kUnit = 1, kFont = 2;
constexpr unsigned int kArea = 1;
char g_Text[] = "PAID 12345";

// One application message; the entries of an image set copied out before the set is released.
struct Event {
    int id;
    uint32_t doc;
    std::vector<Bytes> entries;
};

class Application {
public:
    static inline DWORD device = 0;
    static inline bool endorsing = false;

    static void Callback(int, char*, int id, void* data) {
        Event event{id, 0, {}};
        if ((id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION) && data != nullptr) {
            auto* images = static_cast<_ImagesStruct*>(data);
            event.doc = images->DocNumber;
            for (int i = 0; i < 10; ++i) {
                const _CompressedImage& entry = images->Images[i];
                event.entries.emplace_back(entry.pBuffer, entry.pBuffer + entry.BufferLen);
            }
            cmnFreeImagesBuffer(images);
        } else if (data != nullptr && id != WMPAR_SNIPPETS_READY && id != WMPAR_MAGCARD) {
            std::memcpy(&event.doc, data, sizeof event.doc);
        }
        // The next document's endorsement is given in this one's new-document message.
        if (id == WMPAR_SORTER_NEW_DOCUMENT && endorsing)
            Entries().devfunc060(device, kArea, g_Text, nullptr, 0);
        if (id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, event.doc, 1);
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
    static bool WaitForCount(int id, size_t count) {
        std::unique_lock<std::mutex> lock(s_Mutex);
        return s_Changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return size_t(std::count_if(s_Events.begin(), s_Events.end(), [&](const Event& e) { return e.id == id; })) >=
                   count;
        });
    }

private:
    static inline std::mutex s_Mutex;
    static inline std::condition_variable s_Changed;
    static inline std::vector<Event> s_Events;
};

// A white page of a 170 x 80 mm document, one pixel per millimetre, with a black band 72 to 77 mm
// above its lower edge, away from the endorsement.
std::string Page(const std::filesystem::path& file) {
    constexpr int kWidth = 170, kHeight = 80;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight, 0xFF);
    for (int row = kHeight - 77; row < kHeight - 72; ++row)
        std::fill_n(pixels.begin() + size_t(row) * kWidth, kWidth, 0x00);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_GRAY;
    EXPECT_NE(0, png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), kWidth, nullptr));
    return file.string();
}

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

class EndorsedImageRun : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Application::Clear();
        Application::endorsing = false;
        // Given back before the engine starts its threads, which start the toolkit on it.
        if (!g_Display.empty())
            setenv("DISPLAY", g_Display.c_str(), 1);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : EngineLog::Lines())
                if (line.find("ERROR") != std::string::npos || line.find("VE") != std::string::npos ||
                    line.find("ndors") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        EngineTest::TearDown();
        Application::Clear();
        Application::endorsing = false;
    }
    Result SetParameters(unsigned long long printEnable) {
        _DeviceParameters p{};
        EXPECT_EQ(0u, Entries().devfunc026(id, &p));
        p.bPrintEnable = printEnable;
        p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
        return Entries().devfunc025(id, p);
    }
    // One run of the one document; the rear G4 image it was delivered.
    tolvan::test::BitonalPixels RunOnce(const std::string& rear) {
        ScryonXSimDocument d;
        tolvan::usbtest::TheSim().DefaultDocument(&d);
        d.seed = 7;
        d.rearPng = rear.c_str();
        EXPECT_EQ(1, tolvan::usbtest::TheSim().AddDocument(scanner, &d));
        Application::Clear();
        EXPECT_EQ(0u, engine.devfunc031(id));
        EXPECT_TRUE(WaitState(id, 5));
        if (Application::endorsing) {
            EXPECT_EQ(0u, Entries().devfunc060(id, kArea, g_Text, nullptr, 0));
        }
        EXPECT_EQ(0u, engine.devfunc034(id));
        EXPECT_TRUE(Application::WaitForCount(WMPAR_DOC_COMPLETED, 1));
        EXPECT_TRUE(WaitState(id, 5, std::chrono::seconds(60)));
        const std::vector<Event> events = Application::Events();
        for (const Event& e : events) {
            EXPECT_FALSE(e.id == WMPAR_SORTER_EXCEPTION && (e.doc & 0xFFFF) != 316) << "exception " << e.doc;
        }
        for (const Event& e : events)
            if (e.id == WMPAR_IMAGES_READY && e.entries.size() == 10) {
                std::string error;
                const auto pages = tolvan::test::ReadTiffWithLibtiff(e.entries[2].data(), int(e.entries[2].size()), &error);
                EXPECT_EQ(1u, pages.size()) << error;
                if (pages.size() == 1)
                    return pages[0].pixels;
            }
        ADD_FAILURE() << "no rear image delivered";
        return {};
    }

    DWORD id = 0;
    uint32_t scanner = 0;
};

// The endorsement's text, in a 60-pixel font in an area of 30 to 60 mm above the lower edge and
// 30 mm in from either side, turns pixels black inside that area of the delivered rear image and
// changes nothing further out than a few millimetres; the page's own band stays as it was.
TEST_F(EndorsedImageRun, EndorsedTextIsDrawnIntoTheDeliveredRearImageInsideItsArea) {
    if (g_Display.empty())
        GTEST_SKIP() << "drawing needs a display";
    config.write(std::string(kRoot) + "enablelog=y\n" + kRoot + "RiraVize\\Engine=0\n");
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXENDO0001");
    ASSERT_TRUE(Create());
    ASSERT_EQ(0u, engine.devfunc029(const_cast<char*>("SXENDO0001"), &Application::Callback, &id));
    Application::device = id;
    ASSERT_TRUE(WaitState(id, 3));
    const std::string rear = Page(home() / "rear.png");

    ASSERT_EQ(0u, SetParameters(0));
    const tolvan::test::BitonalPixels plain = RunOnce(rear);
    ASSERT_GT(plain.width, 0);

    ASSERT_EQ(0u, Entries().devfunc032(id));
    ASSERT_TRUE(WaitState(id, 3));
    ASSERT_EQ(0u, SetParameters(0x1000001));
    // Left and top edges, then the right and lower edges as offsets from them: stored as 30 mm in from
    // either side, 60 mm and 30 mm above the lower edge.
    int32_t rect[4] = {30, 60, 1, -29};
    ASSERT_EQ(0u, Entries().devfunc059(id, kArea, kRect, rect));
    uint32_t millimetres = 0;
    ASSERT_EQ(0u, Entries().devfunc059(id, kArea, kUnit, &millimetres));
    SKAPI_FONT font{};
    font.height = 60;
    font.weight = 700;
    std::strcpy(font.faceName, "Sans");
    ASSERT_EQ(0u, Entries().devfunc059(id, kArea, kFont, &font));
    Application::endorsing = true;
    const tolvan::test::BitonalPixels endorsed = RunOnce(rear);
    EXPECT_TRUE(EngineLog::Contains("applyVirtualEndorsement succeded"));
    ASSERT_EQ(plain.width, endorsed.width);
    ASSERT_EQ(plain.height, endorsed.height);

    // The area in pixels, rows counted from the top; 3 mm around it still counts as near.
    const int W = plain.width, H = plain.height;
    auto px = [](double mm) { return int(mm * 200 / 25.4); };
    const int x0 = px(30), x1 = W - 1 - px(30), y0 = H - 1 - px(60), y1 = H - 1 - px(30), near = px(3);
    size_t inside = 0, blackInside = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const bool changed = plain.black[i] != endorsed.black[i];
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
                inside += changed;
                blackInside += changed && endorsed.black[i];
            } else if (x < x0 - near || x > x1 + near || y < y0 - near || y > y1 + near) {
                outside += changed;
            }
        }
    EXPECT_GT(blackInside, 500u) << "the text's strokes";
    EXPECT_GT(blackInside * 10, inside * 9) << "the text turns pixels black";
    EXPECT_LT(blackInside * 3, size_t(x1 - x0 + 1) * size_t(y1 - y0 + 1)) << "strokes, not the area filled";
    EXPECT_EQ(0u, outside) << "nothing changes far from the area";
}

} // namespace
} // namespace sxtest
