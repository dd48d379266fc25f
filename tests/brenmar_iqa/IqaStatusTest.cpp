// The status driver and its entry points: each test bit alone on its scene, the write-back modes,
// the library's status array, the grey measures and the combined top-edge check.
#include "IqaSupport.h"
#include "E13bLines.h"

#include "ImageFiles.h"
#include "Verify.h"

#include <fcntl.h>

#include <map>
#include <sys/stat.h>
#include <filesystem>
#include <sys/resource.h>
#include <signal.h>
#include <fstream>
#include <iterator>

namespace brenmar::iqatest {
namespace {

using namespace brm::iqa;

class IqaStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        brm::test::ResetLibraryState();
        MarkScannerReady();
        SetStandardCheckSizes(0, nullptr, nullptr, 0);
        iVerifiedMask = 0;
    }
    void TearDown() override { brm::test::ResetLibraryState(); }
    TempDir dir;
};

struct SceneCase {
    const char* what;
    int mask;
    Scene (*draw)();
    int word;
    std::map<int, int> entries; // entries that must have these values; the others of 0-9, 18-20 are 0
};

Scene Plain() { return Scene::Check(200); }

TEST_F(IqaStatusTest, EachTestBitAloneOnItsScene) {
    const SceneCase cases[] = {
        {"nothing", 0, Plain, 0, {{26, -1}, {23, 60 * 256 + 27}, {24, 200}}},
        {"crop", 0x1, [] { Scene s = Plain(); s.Rect(0, 0, 20, 550, kFrame); return s; }, 0x1, {{0, 16}}},
        {"speckles", 0x4,
         [] {
             Scene s = Plain();
             for (int k = 0; k < 10; ++k)
                 s.Rect(300 + 50 * k, 200, 302 + 50 * k, 201, kInk);
             return s;
         },
         0x2, {{1, 20}, {28, 16}}},
        {"size", 0x20, Plain, 0x20, {{2, -1}}},
        {"skew", 0x40, [] { Scene s(1200, 600, 200); s.TiltedBottom(520, 40); return s; }, 0x40, {{10, 10}}},
        {"corner", 0x80, [] { Scene s = Plain(); s.FoldTopLeft(60); return s; }, 0x80, {{4, 30}}},
        {"solid line", 0x100, [] { Scene s = Plain(); s.Rect(0, 300, 1200, 302, kInk); return s; }, 0x100,
         {{8, 300}}},
        {"code line", 0x200, Plain, 0x200, {{9, 4}}},
        {"endorsement", 0x400,
         [] {
             Scene s(1700, 800, 200);
             for (int k = 0; k < 8; ++k)
                 s.Rect(100 + 150 * k, 150, 120 + 150 * k, 170, kInk);
             return s;
         },
         0, {{27, 8}, {23, 85 * 256 + 40}}},
        {"compressed size", 0x1000, Plain, 0, {{11, -1}}},
        {"blot", 0x80000, [] { Scene s = Plain(); s.Rect(400, 200, 560, 360, kInk); return s; }, 0,
         {{18, 1}, {10, 3}}},
        {"bands", 0x100000, Plain, 0, {{19, 0}}},
        {"streak", 0x200000, [] { Scene s = Plain(); s.Rect(601, 0, 603, 550, kInk); return s; }, 0,
         {{20, 0x40}}},
        {"double top edge", 0x2000000,
         [] {
             Scene s = Plain();
             s.Rect(0, 0, 600, 20, kFrame);
             s.Rect(600, 0, 1200, 70, kFrame);
             return s;
         },
         0, {{26, 2}, {10, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene s = c.draw();
        Bytes grey = s.Grey();
        int status[32];
        std::fill(status, status + 32, 777);
        char code[] = "12345678", ocr[] = "12345678", conf[] = "11111111";
        const int word = IQAStatusMem(reinterpret_cast<KELDMemImage*>(grey.data()), 0, c.mask, 20, 5, 25, code, ocr,
                                      conf, 100, 600, 21, 8, status);
        EXPECT_EQ(word, c.word);
        for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20, 25, 28}) {
            const auto wanted = c.entries.find(e);
            if (wanted != c.entries.end()) {
                EXPECT_EQ(status[e], wanted->second) << "entry " << e;
            } else if (!(c.mask == 0x40 && (e == 3 || e == 25))) {
                EXPECT_EQ(status[e], 0) << "entry " << e;
            }
        }
        if (c.mask == 0x40) {
            EXPECT_GE(status[3], 65);
            EXPECT_NEAR(status[25], 19, 2);
        }
        if (!c.entries.count(26)) {
            EXPECT_EQ(status[26], -1);
        }
        if (!c.entries.count(10)) {
            EXPECT_LE(status[10], 1);
        } else {
            EXPECT_EQ(status[10], c.entries.at(10));
        }
        EXPECT_EQ(status[12], 0);   // cleared with 0 to 20
        EXPECT_EQ(status[29], 777); // never written
        // Memory images are never written back with an update of 0.
        EXPECT_EQ(reinterpret_cast<brm::tiff::KeldImageHead*>(grey.data())->bitsPerPixel, 8);
    }
}

TEST_F(IqaStatusTest, SpeckleSizeFollowsTheHighestBitAndTheUpdate) {
    Scene s = Scene::Check(300);
    s.Rect(900, 400, 903, 403, kInk); // 3 by 3
    s.Rect(700, 400, 704, 404, kInk); // 4 by 4
    struct Case {
        int mask, update, removed;
    } cases[] = {{0x4, 0, 0}, {0x4, 1, 9}, {0x8, 0, 9}, {0x14, 0, 25}, {0x2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " update " << c.update);
        Bytes grey = s.Grey();
        int status[32] = {};
        IQAStatusMem(reinterpret_cast<KELDMemImage*>(grey.data()), c.update, c.mask, 1000, 0, 100, nullptr, nullptr,
                     nullptr, 0, 0, 0, 0, status);
        // 0x14 removes up to 4 by 4 once: the 3 by 3 and the 4 by 4 boxes (whose box spans 4 by 4 pixels).
        EXPECT_EQ(status[1], c.removed);
    }
}

TEST_F(IqaStatusTest, MemoryImageUpdateBecomesBitonal) {
    Scene s = Scene::Check(200);
    s.Dot(300, 300);
    s.Rect(500, 200, 600, 260, kInk);
    Bytes grey = s.Grey();
    int status[32] = {};
    EXPECT_EQ(IQAStatusMem(reinterpret_cast<KELDMemImage*>(grey.data()), 1, 0x8, 1000, 0, 100, nullptr, nullptr,
                           nullptr, 0, 0, 0, 0, status),
              0);
    const auto* head = reinterpret_cast<const brm::tiff::KeldImageHead*>(grey.data());
    EXPECT_EQ(head->bitsPerPixel, 1);
    EXPECT_EQ(head->width, 1200);
    const uint8_t* rows = grey.data() + 8;
    EXPECT_EQ(rows[300 * 150 + 300 / 8], 0);    // the speckle is gone
    EXPECT_EQ(rows[230 * 150 + 520 / 8], 0xFF); // the ink stays
    Bytes colour = s.Grey();
    reinterpret_cast<brm::tiff::KeldImageHead*>(colour.data())->bitsPerPixel = 24;
    EXPECT_EQ(IQAStatusMem(reinterpret_cast<KELDMemImage*>(colour.data()), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           0, 0, 0, 0, status),
              -103);
}

TEST_F(IqaStatusTest, StoredItemRewrittenAndTheAreaKept) {
    Scene s = Scene::Check(200);
    for (int k = 0; k < 10; ++k)
        s.Dot(300 + 60 * k, 100);     // speckles outside the area
    s.Dot(300, 400);                  // a speckle inside the protected area
    const std::string path = dir.File("item.tif");
    WriteG4(path, 1200, 550, 200, 200, s.Bitonal());
    int status[32] = {};
    char empty[] = "";
    // Update 3 acts as 1: the speckles go, the file is rewritten.
    EXPECT_EQ(IQAStatus(path.c_str(), 1, 3, const_cast<char*>(path.c_str()), 0x1000 | 0x8, 5, 0, 100, empty, empty,
                        empty, 0, 0, 0, 0, status),
              0x2);
    EXPECT_EQ(status[1], 11);
    Page p = ReadPage(path);
    ASSERT_FALSE(p.rows.empty());
    EXPECT_EQ(p.rows[100 * 150 + 300 / 8], 0);
    EXPECT_EQ(p.rows[400 * 150 + 300 / 8], 0);
    EXPECT_EQ(status[11], static_cast<int>(std::filesystem::file_size(path)) - 512);

    // Update 5: the area from 1.0 to 3.0 inches down, 1.0 inch in and to the right edge, comes back unchanged.
    WriteG4(path, 1200, 550, 200, 200, s.Bitonal());
    EXPECT_EQ(IQAStatus(path.c_str(), 1, 5, const_cast<char*>(path.c_str()), 0x8, 5, 0, 100, empty, empty, empty,
                        10, 15, 60, 25, status),
              0x2);
    p = ReadPage(path);
    EXPECT_EQ(p.rows[100 * 150 + 300 / 8], 0);
    EXPECT_NE(p.rows[400 * 150 + 300 / 8], 0);

    EXPECT_EQ(IQAStatus(dir.File("none.tif").c_str(), 1, 0, nullptr, 0, 0, 0, 0, empty, empty, empty, 0, 0, 0, 0,
                        status),
              -103);
}

// The write-back of a stored item over its own file: when the disk takes only part of the new
// image, the stored item stays as it was and no partial file is left beside it.
TEST_F(IqaStatusTest, AFailedWriteBackLeavesTheStoredItemAsItWas) {
    Scene s = Scene::Check(200);
    for (int k = 0; k < 600; ++k) // blocks the smoothing keeps
        s.Rect((k * 37) % 1190, 60 + (k * 53) % 450, (k * 37) % 1190 + 6, 66 + (k * 53) % 450, kInk);
    const std::string path = dir.File("item.tif");
    WriteG4(path, 1200, 550, 200, 200, s.Bitonal());
    auto bytesOf = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes before = bytesOf(path);
    ASSERT_GT(before.size(), 2000u);

    // Files may grow to 1000 bytes only: the new strip cannot be written whole.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int status[32] = {};
    char empty[] = "";
    const int word = IQAStatus(path.c_str(), 1, 1, const_cast<char*>(path.c_str()), 0x1000, 0, 0, 100, empty, empty,
                               empty, 0, 0, 0, 0, status);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(word, 0);
    EXPECT_TRUE(bytesOf(path) == before);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"item.tif"});

    // A target that is no regular file is not replaced.
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(IQAStatus(path.c_str(), 1, 1, const_cast<char*>(pipe.c_str()), 0, 0, 0, 100, empty, empty, empty, 0,
                        0, 0, 0, status),
              0);
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(IqaStatusTest, LibraryArrayReadsBackThroughGetIqaStatus) {
    Scene s = Scene::Check(200);
    s.FoldTopLeft(60);
    const std::string path = dir.File("a.tif");
    WriteG4(path, 1200, 550, 200, 200, s.Bitonal());
    char empty[] = "";
    EXPECT_EQ(IQAStatusStart(path.c_str(), 1, 0, nullptr, 0x80, 0, 0, 25, empty, empty, empty, 0, 0, 0, 0), 0x80);
    EXPECT_EQ(GetIQAStatus(4), 30);
    EXPECT_EQ(GetIQAStatus(26), -1);
    EXPECT_EQ(GetIQAStatus(24), 200);
    EXPECT_EQ(GetIQAStatus(32), -1);
    EXPECT_EQ(GetIQAStatus(-1), -1);
}

TEST_F(IqaStatusTest, GreyMeasuresAndGreyTests) {
    Scene s = Scene::Check(200);
    s.Rect(100, 100, 400, 200, kInk); // 30000 of 660000 pixels: more than one per cent
    Bytes grey = s.Grey();
    int status[32];
    std::fill(status, status + 32, 5);
    EXPECT_EQ(IQAStatusGray(nullptr, reinterpret_cast<KELDMemImage*>(grey.data()), 0x400000, 0, 0, 0, nullptr,
                            nullptr, nullptr, 0, 0, 0, 0, status),
              0);
    EXPECT_EQ(status[21], kPaper - 1 - (kInk + 1));
    EXPECT_EQ(status[22], (kPaper - kInk) * 200 / status[21]);
    EXPECT_EQ(status[11], 0);
    EXPECT_EQ(status[26], 0); // the bitonal tests did not run
    // The same scene in 4 bits per pixel: levels in steps of 16.
    Bytes grey4 = s.Grey4();
    EXPECT_EQ(IQAStatusGray(nullptr, reinterpret_cast<KELDMemImage*>(grey4.data()), 0x400000, 0, 0, 0, nullptr,
                            nullptr, nullptr, 0, 0, 0, 0, status),
              0);
    EXPECT_EQ(status[21], (kPaper & 0xF0) - 1 - ((kInk & 0xF0) + 1));
    // With a bitonal bit the grey image is tested too.
    Scene folded = Scene::Check(200);
    folded.FoldTopLeft(60);
    Bytes g2 = folded.Grey();
    EXPECT_EQ(IQAStatusGray(nullptr, reinterpret_cast<KELDMemImage*>(g2.data()), 0x400080, 0, 0, 25, nullptr,
                            nullptr, nullptr, 0, 0, 0, 0, status),
              0x80);
    EXPECT_EQ(status[4], 30);
    EXPECT_EQ(IQAStatusGray(dir.File("none.jpg").c_str(), nullptr, 0x80, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0,
                            0, status),
              -1);
}

TEST_F(IqaStatusTest, GreyFileIsDecodedAndTested) {
    Scene s = Scene::Check(200);
    s.FoldTopLeft(60);
    s.Rect(100, 100, 400, 200, kInk);
    Bytes grey = s.Grey();
    const std::string path = dir.File("front.jpg");
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_GE(funcCompressImageGray(fd, 4, reinterpret_cast<KELDMemImage*>(grey.data())), 0);
    ::close(fd);
    int status[32];
    EXPECT_EQ(IQAStatusGray(path.c_str(), nullptr, 0x400080, 0, 0, 25, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                            status),
              0x80);
    EXPECT_NEAR(status[4], 30, 2);
    EXPECT_NEAR(status[21], kPaper - kInk, 12);
    EXPECT_EQ(status[11], static_cast<int>(std::filesystem::file_size(path)));
    EXPECT_EQ(status[24], 200);
    // Not an image the decoder knows.
    const std::string junk = dir.File("junk.jpg");
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("no image here", f);
    std::fclose(f);
    EXPECT_EQ(IQAStatusGray(junk.c_str(), nullptr, 0x80, 0, 0, 25, nullptr, nullptr, nullptr, 0, 0, 0, 0, status), 3);
}

TEST_F(IqaStatusTest, CombinedTopEdgeCheck) {
    Scene clean = Scene::Check(200);
    const Bytes dib = clean.Dib(8);
    char empty[] = "";
    EXPECT_EQ(IQAStatusCombTopEdge(dib.data(), empty), 0);
    Scene folded = Scene::Check(200);
    folded.FoldTopLeft(170);
    EXPECT_EQ(IQAStatusCombTopEdge(folded.Dib(24).data(), empty), 1);
    Scene top = Scene::Check(200);
    top.Rect(0, 0, 600, 20, kFrame);
    top.Rect(600, 0, 1200, 70, kFrame);
    EXPECT_EQ(IQAStatusCombTopEdge(top.Dib(8).data(), empty), 1);
    // A code line to compare is read from the edge-detected bitonal image: the scene prints none.
    char code[] = "T123456789T";
    EXPECT_EQ(IQAStatusCombTopEdge(dib.data(), code), 3);
    EXPECT_EQ(IQAStatusCombTopEdge(clean.Dib(1).data(), empty), -103);
}

// Bands: dark areas at least three inches wide and from a quarter inch to an inch tall, counted in
// entry 19 on a 1600 by 600 item at 200 dpi; blots (half an inch each way) in entry 18.
TEST_F(IqaStatusTest, BandsOfABandsSizeAreCountedAndOthersAreNot) {
    const struct {
        const char* what;
        int left, top, right, bottom;
        int bands, blots;
    } cases[] = {
        {"a band", 300, 250, 1000, 320, 1, 0},
        {"a band at the working area's left edge", 64, 400, 1500, 460, 1, 0},
        {"two bands one above the other", 300, 100, 1000, 160, 2, 0},
        {"too narrow", 300, 250, 850, 320, 0, 0},
        {"too low", 300, 250, 1000, 290, 0, 0},
        {"taller than an inch: a blot", 300, 150, 1000, 420, 0, 1},
        {"a blot", 300, 200, 420, 320, 0, 1},
        {"a grid of thin lines", 300, 250, 1000, 320, 0, 0},
        {"nothing", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(1600, 600, 200);
        s.Rect(c.left, c.top, c.right, c.bottom, kInk);
        const std::string what = c.what;
        if (what == "two bands one above the other")
            s.Rect(300, 300, 1000, 370, kInk);
        if (what == "a grid of thin lines") {
            s.Rect(c.left, c.top, c.right, c.bottom, kPaper);
            for (int y = c.top; y < c.bottom; y += 8)
                s.Rect(c.left, y, c.right, y + 2, kInk);
            for (int x = c.left; x < c.right; x += 8)
                s.Rect(x, c.top, x + 2, c.bottom, kInk);
        }
        Bytes grey = s.Grey();
        int status[32] = {};
        EXPECT_EQ(IQAStatusMem(reinterpret_cast<KELDMemImage*>(grey.data()), 0, 0x180000, 0, 0, 0, nullptr, nullptr,
                               nullptr, 0, 0, 0, 0, status),
                  0);
        EXPECT_EQ(status[19], c.bands);
        EXPECT_EQ(status[18], c.blots);
    }
}

// The double top edge's line and the combined check's line go to the verification log exactly when
// parameter 117 holds its verification log bit (0x2), whatever its other bits.
TEST_F(IqaStatusTest, TopEdgeLinesReachTheVerificationLogWithItsBit) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.File(""));
    Scene top(1200, 600, 200);
    top.Rect(0, 0, 600, 30, kFrame);
    top.Rect(600, 0, 1200, 80, kFrame);
    const Bytes grey = top.Grey();
    const Bytes dib = top.Dib(8);
    const struct {
        int param117;
        bool logged;
    } cases[] = {{0, false}, {2, true}, {4, false}, {6, true}, {8, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param117);
        std::filesystem::remove("keldapi.log");
        brm::KELDSetParam(117, c.param117);
        Bytes image = grey;
        int status[32] = {};
        IQAStatusGray(nullptr, reinterpret_cast<KELDMemImage*>(image.data()), 0x2000000, 0, 0, 0, nullptr, nullptr,
                      nullptr, 0, 0, 0, 0, status);
        EXPECT_EQ(status[26], 2);
        char empty[] = "";
        EXPECT_EQ(IQAStatusCombTopEdge(dib.data(), empty), 1);
        std::ifstream log("keldapi.log");
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_EQ(text.find(" IQADoubleTopEdge 30,30,30,30,30,30,30,30,80,80,80,80,80,80,80,80") != std::string::npos,
                  c.logged)
            << text;
        EXPECT_EQ(text.find(" Skew 0, Corners (30,80,0,0), TopEdge 2") != std::string::npos, c.logged) << text;
    }
    brm::KELDSetParam(117, 0);
    std::filesystem::current_path(before);
}

} // namespace
} // namespace brenmar::iqatest

namespace brenmar::iqatest {
namespace {

// A straight, clean front with its printed E-13B line, as an 8-bit grey DIB: the combined check
// reads the line from the front's own pixels and compares it with the magnetic one.
TEST_F(IqaStatusTest, CombinedCheckReadsTheFrontsPrintedCodeLine) {
    const std::string text = "1029384756 8712";
    e13blines::Settings settings;
    const Bytes plane = e13blines::Render(text, settings);
    const int64_t planeRow = (settings.width + 7) / 8;
    Scene front(settings.width, settings.height, 200);
    for (int y = 0; y < settings.height; ++y)
        for (int x = 0; x < settings.width; ++x)
            if ((plane[8 + y * planeRow + x / 8] >> (7 - x % 8)) & 1)
                front.At(x, y) = kInk;
    const Bytes dib = front.Dib(8);
    char magnetic[64];
    std::strcpy(magnetic, text.c_str());
    EXPECT_EQ(IQAStatusCombTopEdge(dib.data(), magnetic), 0);
    // The scene without its line has none to read.
    Scene blank(settings.width, settings.height, 200);
    std::strcpy(magnetic, text.c_str());
    EXPECT_EQ(IQAStatusCombTopEdge(blank.Dib(8).data(), magnetic), 3);
}

} // namespace
} // namespace brenmar::iqatest
