// A document's compressed images taken into its record and handed to the application: single images,
// the multi-page file rebuilt from the kept pages, and sets whose buffers belong to the receiver.

#include "DeviceFixture.h"
#include "ImagingOracles.h"
#include "EventLog.h"
#include "IqaMac.h"
#include "cmn.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBases[5] = {208, 288, 336, 384, 432};
void Calibrate(uint32_t scanner) {
    for (uint32_t r = 0; r < 5; ++r) {
        std::vector<uint8_t> bytes(33);
        for (uint32_t i = 0; i < 24; ++i)
            bytes[i] = uint8_t(kBases[r] % 100 + i);
        const uint8_t g = uint8_t(20 + 10 * r);
        const uint8_t rest[9] = {g, uint8_t(g + 1), uint8_t(g + 2), uint8_t(5 + 10 * r), 0, uint8_t(6 + 10 * r),
                                 1, uint8_t(7 + 10 * r), 0};
        std::memcpy(bytes.data() + 24, rest, 9);
        ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, kBases[r], bytes.data(), 33));
    }
}

// A G4 strip of an all-white page: one V0 code a row, then the end-of-block codes. Rows of 8.
std::vector<unsigned char> WhiteG4() { return {0xFF, 0x00, 0x10, 0x01}; }

const std::vector<unsigned char> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9};

struct Image {
    unsigned int format;
    unsigned int paging;
};

class DocumentImages : public sxtest::SxDeviceTest {
protected:
    // The front and rear first images as given; a rear second image that never arrives keeps every
    // document short of its images message, so the sets are taken here.
    void Start(Image front, Image rear) {
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "IMGS000001");
        Calibrate(m_Scanner);
        Connect("IMGS000001");
        Configure(front, rear);
    }
    void Configure(Image front, Image rear) {
        _DeviceParameters p{};
        p.ImagePropertiesFront1 = {front.format, front.paging, 200, 256, front.format == 2 ? 50u : 5u};
        p.ImagePropertiesRear1 = {rear.format, rear.paging, 200, 256, rear.format == 2 ? 50u : 5u};
        p.ImagePropertiesRear2 = {1, 0, 200, 256, 5};
        ASSERT_TRUE(device->setDeviceParameters(p));
        device->setDocProcessing();
    }
    // `claimed`, when not 0, is the size the descriptor gives in place of the data's own.
    bool Add(unsigned int doc, bool front, const std::vector<unsigned char>& data, unsigned int width,
             unsigned int claimed = 0, unsigned int number = 1) {
        _IMG_BUFF_DESC d{};
        d.docId = doc;
        d.front = front ? 1 : 0;
        d.imageNumber = number;
        d.size = claimed != 0 ? claimed : unsigned(data.size());
        d.width = width;
        d.height = 8;
        d.buffer = static_cast<unsigned char*>(cmnMalloc(int(data.size())));
        std::memcpy(d.buffer, data.data(), data.size());
        const bool taken = device->addCompImage(doc, &d);
        if (!taken)
            cmnFree(d.buffer);
        return taken;
    }
    // The set the application would get now, copied out and released.
    std::vector<std::vector<unsigned char>> Set(unsigned int doc) {
        device->createMultipageTIFF(doc);
        _ImagesStruct* set = nullptr;
        EXPECT_TRUE(device->sendCompImage(doc, &set, 0));
        std::vector<std::vector<unsigned char>> entries;
        if (set == nullptr)
            return entries;
        EXPECT_EQ(doc, set->DocNumber);
        EXPECT_EQ(0, set->SnippetFront);
        for (int i = 0; i < 10; ++i)
            entries.emplace_back(set->Images[i].pBuffer, set->Images[i].pBuffer + set->Images[i].BufferLen);
        cmnFreeImagesBuffer(set);
        return entries;
    }
    static std::vector<tolvan::test::TiffPage> Pages(const std::vector<unsigned char>& file) {
        std::string error;
        auto pages = tolvan::test::ReadTiffWithLibtiff(file.data(), int(file.size()), &error);
        return pages;
    }
};

} // namespace

TEST_F(DocumentImages, SingleImagesAndPagesFollowTheirPaging) {
    struct Case {
        const char* name;
        Image front, rear;
        bool frontSingle;              // entry 0 a one-page G4 file
        std::vector<uint32_t> widths; // pages of entry 4, in order
    } cases[] = {
        {"front paged and single, rear JPEG single", {1, 2}, {2, 0}, true, {64}},
        {"front paged only", {1, 1}, {0, 0}, false, {64}},
        {"both paged only: front page first", {1, 1}, {1, 1}, false, {64, 128}},
        {"no paging: no multi-page file", {1, 0}, {2, 0}, true, {}},
        {"bitmap never paged, JPEG page", {3, 2}, {2, 2}, false, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Start(k.front, k.rear);
        ASSERT_TRUE(device->createNewDoc(1));
        const std::vector<unsigned char> bmp = {'B', 'M', 9, 9, 9};
        ASSERT_TRUE(Add(1, true, k.front.format == 3 ? bmp : WhiteG4(), 64));
        if (k.rear.format != 0) {
            ASSERT_TRUE(Add(1, false, k.rear.format == 2 ? kJpeg : WhiteG4(), 128));
        }
        const auto entries = Set(1);
        ASSERT_EQ(10u, entries.size());
        for (int i = 5; i < 10; ++i) {
            EXPECT_TRUE(entries[size_t(i)].empty()) << i;
        }
        if (k.frontSingle) {
            const auto pages = Pages(entries[0]);
            ASSERT_EQ(1u, pages.size());
            EXPECT_EQ(4, pages[0].compression);
            EXPECT_EQ(64u, pages[0].width);
            EXPECT_EQ(8u, pages[0].height);
            EXPECT_EQ(200.0f, pages[0].xResolution);
        } else if (k.front.format == 3) {
            EXPECT_EQ(bmp, entries[0]);
        } else {
            EXPECT_TRUE(entries[0].empty());
        }
        if (k.rear.format == 2 && k.rear.paging != 1) {
            EXPECT_EQ(kJpeg, entries[2]);
        }
        if (k.widths.empty()) {
            EXPECT_TRUE(entries[4].empty());
        } else if (k.widths[0] == 0) {
            const auto pages = Pages(entries[4]);
            ASSERT_EQ(1u, pages.size()) << "the bitmap is not a page";
            EXPECT_EQ(6, pages[0].compression) << "the JPEG stream's page";
        } else {
            const auto pages = Pages(entries[4]);
            ASSERT_EQ(k.widths.size(), pages.size());
            for (size_t i = 0; i < pages.size(); ++i)
                EXPECT_EQ(k.widths[i], pages[i].width) << "page " << i;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(DocumentImages, HandedOverSetsAreTheReceiversAndTheDocumentLetsThemGo) {
    Start({1, 2}, {2, 0});
    ASSERT_TRUE(device->createNewDoc(3));
    ASSERT_TRUE(Add(3, true, WhiteG4(), 64));
    ASSERT_TRUE(Add(3, false, kJpeg, 128));
    // Two sets of the same document: each its own buffers, released one after the other.
    device->createMultipageTIFF(3);
    _ImagesStruct* first = nullptr;
    _ImagesStruct* second = nullptr;
    ASSERT_TRUE(device->sendCompImage(3, &first, 0));
    device->createMultipageTIFF(3);
    ASSERT_TRUE(device->sendCompImage(3, &second, 0));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    for (int i = 0; i < 5; ++i) {
        if (first->Images[i].pBuffer != nullptr) {
            EXPECT_NE(first->Images[i].pBuffer, second->Images[i].pBuffer) << i;
        }
    }
    const std::vector<unsigned char> kept(first->Images[4].pBuffer, first->Images[4].pBuffer + first->Images[4].BufferLen);
    cmnFreeImagesBuffer(second);
    EXPECT_EQ(1u, Pages(kept).size());
    cmnFreeImagesBuffer(first);

    // After the images message the document holds nothing of it; the kept page still makes entry 4.
    ASSERT_TRUE(device->nullifyImagePointers(3));
    auto entries = Set(3);
    ASSERT_EQ(10u, entries.size());
    EXPECT_TRUE(entries[0].empty());
    EXPECT_TRUE(entries[2].empty());
    EXPECT_EQ(1u, Pages(entries[4]).size());
}

// A page that cannot join the multi-page file (a strip too large for any TIFF) leaves entry 4 empty,
// marks the document's image error and reports the compression error.
TEST_F(DocumentImages, APageThatCannotJoinTheMultiPageFileMarksTheImageError) {
    Start({1, 1}, {0, 0});
    ASSERT_TRUE(device->createNewDoc(7));
    ASSERT_TRUE(Add(7, true, WhiteG4(), 64, 0x80000000u));
    EXPECT_FALSE(device->isImageErrorFor(7));
    const auto entries = Set(7);
    ASSERT_EQ(10u, entries.size());
    EXPECT_TRUE(entries[4].empty());
    EXPECT_TRUE(log.contains("Multipage TIFF failed ID 7 (Idx 0)"));
    EXPECT_TRUE(log.contains("Reporting exception 309, for doc id 7"));
    EXPECT_TRUE(device->isImageErrorFor(7));
}

// Images for the pocket decision: with a franked front image still to come, the decision set goes
// out once the front and rear images before the franking are there, and the images set when the
// franked one has come; without one, only the images set goes out.
TEST_F(DocumentImages, DecisionImagesGoOutAheadOnlyWhenAFrankedImageIsStillToCome) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "IMGS000002");
    Calibrate(m_Scanner);
    WriteE2Prom(18, {1});                         // reversible, so that the second pocket counts
    WriteE2Prom(72, {1, 50, 0, 0xFF, 0xFF, 7}); // a franking roller
    Connect("IMGS000002");
    ASSERT_TRUE(device->setFrankingMode(1, 0));
    for (bool franked : {true, false}) {
        SCOPED_TRACE(franked ? "a franked front image" : "no franked image");
        _DeviceParameters p{};
        p.ImagePropertiesFront1 = {1 | 0x20000u, 0, 200, 256, 5};
        if (franked)
            p.ImagePropertiesFront2 = {1 | 0x10000u, 0, 200, 256, 5};
        p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
        ASSERT_TRUE(device->setDeviceParameters(p));
        device->setDocProcessing();
        const unsigned int doc = franked ? 1 : 2;
        ASSERT_TRUE(device->createNewDoc(doc));
        // Without the bridge each set that goes out is logged as not sent, and released.
        const std::string sent = "SendCompImage(" + std::to_string(doc) + ",";
        log.clear();
        ASSERT_TRUE(Add(doc, true, WhiteG4(), 64));
        EXPECT_EQ(0u, log.count(sent));
        ASSERT_TRUE(Add(doc, false, WhiteG4(), 64));
        EXPECT_EQ(1u, log.count("Img ID " + std::to_string(doc) + " - Decision data available"));
        EXPECT_EQ(1u, log.count(sent)) << (franked ? "the decision set" : "the images set");
        if (franked) {
            ASSERT_TRUE(Add(doc, true, WhiteG4(), 64, 0, 2));
            EXPECT_EQ(2u, log.count(sent)) << "then the images set";
            EXPECT_EQ(1u, log.count("Img ID 1 - Decision data available"));
        }
        EXPECT_EQ(log.count(sent), log.count("sendMessage failed"));
    }
}

TEST_F(DocumentImages, ImagesOfUnknownDocumentsAreRefusedAsAnOverload) {
    Start({1, 0}, {0, 0});
    EXPECT_FALSE(Add(99, true, WhiteG4(), 64));
    EXPECT_TRUE(log.contains("OVERLOAD AddCompImg ID 99"));
    _ImagesStruct* set = nullptr;
    EXPECT_FALSE(device->sendCompImage(99, &set, 0));
    EXPECT_EQ(nullptr, set);
    EXPECT_FALSE(device->nullifyImagePointers(99));
    EXPECT_FALSE(device->createMultipageTIFF(99));
    EXPECT_FALSE(device->incTransferCnt(99, 1));
    EXPECT_TRUE(log.contains("OVERLOAD IncTransferCnt (ID 99, F 1)"));
    EXPECT_FALSE(device->addCompImage(0, nullptr));
    EXPECT_TRUE(log.contains("AddCompImg invalid params (0,0x00000000)"));

    ASSERT_TRUE(device->createNewDoc(5));
    EXPECT_TRUE(device->incTransferCnt(5, 1));
    EXPECT_TRUE(device->incTransferCnt(5, 1));
    EXPECT_TRUE(device->incTransferCnt(5, 0));
    EXPECT_EQ(2u, device->returnTransferCnt(5, 1ul));
    EXPECT_EQ(1u, device->returnTransferCnt(5, 0ul));
    bool both = true;
    EXPECT_TRUE(device->getTransferDocument(5, &both));
    EXPECT_FALSE(both) << "grey acquisition";
    EXPECT_FALSE(device->getTransferDocument(6, &both));
}

TEST_F(DocumentImages, ImagesStructGetsTheMultiPageBufferOnlyWhenAskedAndAnImageIsPaged) {
    struct Case {
        const char* name;
        Image front;
        unsigned long multipage;
        bool buffer;
    } cases[] = {
        {"a paged image, asked", {1, 2}, 1, true},
        {"a paged image, not asked", {1, 2}, 0, false},
        {"no paged image, asked", {1, 0}, 1, false},
    };
    Start({1, 0}, {0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Configure(k.front, {0, 0});
        log.clear();
        _ImagesStruct* set = device->allocImagesStruct(9, k.multipage);
        ASSERT_NE(nullptr, set);
        EXPECT_TRUE(log.contains("AllocImagesStruct ID 9"));
        EXPECT_EQ(9u, set->DocNumber);
        EXPECT_EQ(0, set->SnippetFront);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(nullptr, set->Images[i].pBuffer) << i;
            EXPECT_EQ(0u, set->Images[i].BufferLen) << i;
        }
        EXPECT_EQ(0u, set->Images[4].BufferLen) << "no file in it yet";
        if (k.buffer) {
            unsigned char* room = set->Images[4].pBuffer;
            ASSERT_NE(nullptr, room);
            EXPECT_TRUE(std::all_of(room, room + 0x200000, [](unsigned char c) { return c == 0; }));
            room[0x1FFFFF] = 1; // the last byte of the 2 MiB is the buffer's own
        } else {
            EXPECT_EQ(nullptr, set->Images[4].pBuffer);
        }
        cmnFreeImagesBuffer(set);
    }
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerReservesAddressSpace = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerReservesAddressSpace = true;
#else
constexpr bool kSanitizerReservesAddressSpace = false;
#endif
#else
constexpr bool kSanitizerReservesAddressSpace = false;
#endif

// Blocks that fill a child's address space.
void* gEaten[1 << 16];

} // namespace

// In a child whose address space and heap have room for small blocks only, the 2 MiB buffer cannot
// be had.
TEST_F(DocumentImages, ImagesStructIsRefusedWhenItsMultiPageBufferCannotBeHad) {
    if (kSanitizerReservesAddressSpace)
        GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
    Start({1, 2}, {0, 0});
    log.clear();
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        unsigned long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (8u << 20);
        const rlimit limit{room, room};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        // Take every free block of 1 MiB, then of 16 KiB, and give back the last few small ones.
        size_t eaten = 0;
        for (size_t size : {size_t(1) << 20, size_t(16) << 10})
            while (eaten < std::size(gEaten) && (gEaten[eaten] = std::malloc(size)) != nullptr)
                ++eaten;
        if (eaten < 16)
            _exit(2);
        for (size_t i = eaten - 16; i < eaten; ++i)
            std::free(gEaten[i]);
        _ImagesStruct* set = device->allocImagesStruct(9, 1);
        const bool refused = set == nullptr && log.contains("AllocImagesStruct failed (Multipage Alloc)");
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: a structure or no failure line, 2: no limit could be set";
}

// ---- Image quality analysis ------------------------------------------------------------------------

namespace {

// An engine behind the IQA interface: the test sets its answers and reads back its checks.
class ScriptedIqa : public CIQAInterface {
public:
    struct Check {
        int index;
        std::vector<unsigned char> image, second;
        int resolution, secondResolution;
        bool sameBuffer; // the first image given again as the second
    };
    ScriptedIqa() : CIQAInterface(nullptr) { m_pEngine = this; }

    bool enabled[4] = {};
    bool mismatch = false;
    bool carbon = false;
    int verdict[4] = {1, 1, 1, 1};
    std::vector<Check> checks;
    int enabledAsked = 0;

    int EngineStartUp() override { return 0; }
    int EngineShutDown() override { return 0; }
    int SetParameter(unsigned int, unsigned int, unsigned int, int) override { return 1; }
    int GetParameter(unsigned int, unsigned int, unsigned int, int*) override { return 1; }
    int GetResults(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int, int* out) override {
        *out = int(results->results[a]);
        return 1;
    }
    int GetValues(_A2iARC_ImageQualityResults* results, unsigned int a, unsigned int, int* out) override {
        *out = results->values[a];
        return 1;
    }
    int IsIQAEnabled(unsigned int index) override {
        ++enabledAsked;
        return index < 4 && enabled[index];
    }
    int IsCarbonStripEnabled(unsigned int) override { return carbon; }
    int IsFrontRearMismatchRequired(unsigned int, unsigned long a, unsigned long b,
                                    unsigned long c) override {
        return mismatch && a == 1 && b == 0 && c == 0;
    }
    int GetLastError(int* error) override {
        *error = 0;
        return 1;
    }
    int GetLastErrorString(char*, unsigned int) override { return 1; }
    int CheckImage(unsigned char* image, unsigned int length, int resolution, unsigned char* image2,
                   unsigned int length2, int resolution2, int index,
                   _A2iARC_ImageQualityResults* results) override {
        Check c{index, {image, image + length}, {}, resolution, resolution2, image2 == image};
        if (image2 != nullptr)
            c.second.assign(image2, image2 + length2);
        checks.push_back(std::move(c));
        results->results[0] = unsigned(100 + index);
        results->values[0] = -1 - index;
        return verdict[index];
    }
};

class DocumentImageQuality : public DocumentImages {
protected:
    // The engine is the device's from here on; the engine-level flag says one is loaded.
    ScriptedIqa* UseEngine() {
        auto* engine = new ScriptedIqa;
        device->setIQAInterface(engine);
        status.setIQALoaded(1);
        return engine;
    }
    // Front image 1 is 64 pixels wide, rear image 1 128.
    void Both(unsigned int doc) {
        ASSERT_TRUE(device->createNewDoc(doc));
        ASSERT_TRUE(Add(doc, true, WhiteG4(), 64));
        ASSERT_TRUE(Add(doc, false, WhiteG4(), 128));
    }
    static uint32_t Width(const std::vector<unsigned char>& file) {
        const auto pages = Pages(file);
        return pages.size() == 1 ? pages[0].width : 0;
    }
};

} // namespace

TEST_F(DocumentImageQuality, ChecksFollowWhatTheEngineAsksFor) {
    struct Expected {
        int index;
        uint32_t width, secondWidth; // 0: no second image
    };
    struct Case {
        const char* name;
        bool enabled[4];
        bool mismatch, carbon;
        Image rear;
        unsigned long performed;
        std::vector<Expected> checks;
    } cases[] = {
        {"front alone", {true, false, false, false}, false, false, {1, 0}, 1, {{0, 64, 0}}},
        {"front with its rear", {true, false, false, false}, true, false, {1, 0}, 1, {{0, 64, 128}}},
        {"front alone when its rear is not asked for", {true, false, false, false}, true, false, {0, 0}, 1,
         {{0, 64, 0}}},
        {"rear alone", {false, false, true, false}, false, false, {1, 0}, 1, {{2, 128, 0}}},
        {"rear with its carbon strip", {false, false, true, false}, false, true, {1, 0}, 1, {{2, 128, 128}}},
        {"front and rear in index order", {true, false, true, false}, true, true, {1, 0}, 1,
         {{0, 64, 128}, {2, 128, 128}}},
        {"images without a format or a buffer", {false, true, false, true}, false, false, {1, 0}, 1, {}},
        {"nothing enabled", {false, false, false, false}, true, true, {1, 0}, 0, {}},
    };
    Start({1, 0}, {1, 0});
    unsigned int doc = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Configure({1, 0}, k.rear);
        ScriptedIqa* engine = UseEngine();
        std::copy(k.enabled, k.enabled + 4, engine->enabled);
        engine->mismatch = k.mismatch;
        engine->carbon = k.carbon;
        ++doc;
        ASSERT_TRUE(device->createNewDoc(doc));
        ASSERT_TRUE(Add(doc, true, WhiteG4(), 64));
        if (k.rear.format != 0) {
            ASSERT_TRUE(Add(doc, false, WhiteG4(), 128));
        }
        log.clear();
        unsigned long performed = 7;
        EXPECT_TRUE(device->IQAProcessing(doc, &performed));
        EXPECT_EQ(k.performed, performed);
        ASSERT_EQ(k.checks.size(), engine->checks.size());
        for (size_t i = 0; i < k.checks.size(); ++i) {
            const ScriptedIqa::Check& c = engine->checks[i];
            EXPECT_EQ(k.checks[i].index, c.index);
            EXPECT_EQ(k.checks[i].width, Width(c.image));
            EXPECT_EQ(200, c.resolution);
            if (k.checks[i].secondWidth == 0) {
                EXPECT_TRUE(c.second.empty());
                EXPECT_EQ(0, c.secondResolution);
            } else {
                EXPECT_EQ(k.checks[i].secondWidth, Width(c.second));
                EXPECT_EQ(200, c.secondResolution);
                EXPECT_EQ(c.index >= 2, c.sameBuffer) << "a rear image is its own carbon strip";
            }
        }
        EXPECT_TRUE(log.contains("IQAProcessing(" + std::to_string(doc) + ",0x"));
        EXPECT_TRUE(log.contains("IQAProcessing IQA ("));
        // The done flags keep each image from a second check.
        EXPECT_TRUE(device->IQAProcessing(doc, &performed));
        EXPECT_EQ(k.checks.size(), engine->checks.size());
    }
}

// A front image checked against its rear is left while the rear is missing (the decision images),
// and checked at the next call once the rear is there.
TEST_F(DocumentImageQuality, AFrontImageWaitsForItsRearAndIsCheckedAtTheNextCall) {
    Start({1, 0}, {1, 0});
    ScriptedIqa* engine = UseEngine();
    engine->enabled[0] = true;
    engine->mismatch = true;
    ASSERT_TRUE(device->createNewDoc(3));
    ASSERT_TRUE(Add(3, true, WhiteG4(), 64));
    unsigned long performed = 0;
    EXPECT_TRUE(device->IQAProcessing(3, &performed));
    EXPECT_EQ(1ul, performed);
    EXPECT_TRUE(engine->checks.empty());
    ASSERT_TRUE(Add(3, false, WhiteG4(), 128));
    performed = 0;
    EXPECT_TRUE(device->IQAProcessing(3, &performed));
    EXPECT_EQ(1ul, performed);
    ASSERT_EQ(1u, engine->checks.size());
    EXPECT_EQ(0, engine->checks[0].index);
    EXPECT_EQ(64u, Width(engine->checks[0].image));
    EXPECT_EQ(128u, Width(engine->checks[0].second));
    EXPECT_TRUE(device->IQAProcessing(3, &performed));
    EXPECT_EQ(1u, engine->checks.size());
}

TEST_F(DocumentImageQuality, AFailedCheckFailsTheAnswerAndTheOtherImagesAreStillChecked) {
    Start({1, 0}, {1, 0});
    ScriptedIqa* engine = UseEngine();
    engine->enabled[0] = engine->enabled[2] = true;
    engine->verdict[0] = 0;
    Both(4);
    unsigned long performed = 0;
    EXPECT_FALSE(device->IQAProcessing(4, &performed));
    EXPECT_EQ(1ul, performed);
    ASSERT_EQ(2u, engine->checks.size());
    EXPECT_EQ(2, engine->checks[1].index);
    EXPECT_TRUE(device->IQAProcessing(4, &performed)) << "nothing is checked twice";
    EXPECT_EQ(2u, engine->checks.size());
}

TEST_F(DocumentImageQuality, ResultsAndValuesAreReadFromTheDocumentsFirstRecord) {
    Start({1, 0}, {1, 0});
    ScriptedIqa* engine = UseEngine();
    Both(5);
    int out = 7;
    EXPECT_EQ(1, device->getIQAResults(5, 0, 0, &out));
    EXPECT_EQ(0, out) << "no check yet";
    engine->enabled[0] = engine->enabled[2] = true;
    unsigned long performed = 0;
    ASSERT_TRUE(device->IQAProcessing(5, &performed));
    EXPECT_EQ(1, device->getIQAResults(5, 0, 0, &out));
    EXPECT_EQ(100, out) << "front image 1's record, not the rear's";
    EXPECT_EQ(1, device->getIQAValues(5, 0, 0, &out));
    EXPECT_EQ(-1, out);
}

TEST_F(DocumentImageQuality, MissingDocumentsAreAnOverload) {
    Start({1, 0}, {1, 0});
    UseEngine();
    struct Case {
        const char* name;
        std::function<bool()> call;
        std::string line;
    } cases[] = {
        {"IQAProcessing", [&] { unsigned long performed = 0; return device->IQAProcessing(99, &performed); },
         "OVERLOAD : IQAProcessing ID 99"},
        {"getIQAResults", [&] { int out = 0; return device->getIQAResults(98, 0, 0, &out) != 0; },
         "Feeding OVERLOAD GetIQAResults ID 98"},
        {"getIQAValues", [&] { int out = 0; return device->getIQAValues(97, 0, 0, &out) != 0; },
         "Feeding OVERLOAD GetIQAValues ID 97"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(k.call());
        EXPECT_TRUE(log.contains(k.line));
    }
    EXPECT_TRUE(log.contains("Reporting exception 318, for doc id 99"));
    EXPECT_TRUE(log.contains("Reporting exception 318, for doc id 97"));
    EXPECT_TRUE(device->isTrackJammed());
    ASSERT_TRUE(device->createNewDoc(6));
    log.clear();
    EXPECT_FALSE(device->IQAProcessing(6, nullptr)) << "no out pointer";
    EXPECT_FALSE(log.contains("OVERLOAD"));
}

// This platform's interface has no engine: nothing is checked, whatever the engine-level flag says,
// and an engine is asked nothing while that flag is clear.
TEST_F(DocumentImageQuality, WithoutAnEngineNoImageIsChecked) {
    Start({1, 0}, {1, 0});
    for (unsigned long loaded : {0ul, 1ul}) {
        SCOPED_TRACE(loaded);
        status.setIQALoaded(loaded);
        Both(unsigned(20 + loaded));
        log.clear();
        unsigned long performed = 7;
        EXPECT_TRUE(device->IQAProcessing(unsigned(20 + loaded), &performed));
        EXPECT_EQ(0ul, performed);
        EXPECT_TRUE(log.contains("IQAProcessing(" + std::to_string(20 + loaded) + ",0x"));
        EXPECT_TRUE(log.contains("IQAProcessing IQA ("));
    }
    int out = 7;
    EXPECT_EQ(0, device->getIQAResults(20, 0, 0, &out));
    EXPECT_EQ(0, device->getIQAValues(20, 0, 0, &out));
    EXPECT_EQ(0, device->setIQAParameter(1, 2, 3, 4));
    EXPECT_EQ(0, device->getIQALastError(&out));
    char text[8] = "abcdefg";
    EXPECT_EQ(0, device->getIQALastErrorString(text, sizeof text));
    EXPECT_STREQ("abcdefg", text);
    EXPECT_EQ(1, device->isIQAEnabled());

    ScriptedIqa* engine = UseEngine();
    status.setIQALoaded(0);
    engine->enabled[0] = true;
    Both(22);
    unsigned long performed = 7;
    EXPECT_TRUE(device->IQAProcessing(22, &performed));
    EXPECT_EQ(0ul, performed);
    EXPECT_EQ(0, engine->enabledAsked);
    EXPECT_TRUE(engine->checks.empty());
}

// Every call of this platform's interface writes its line while the device log is on, none while it
// is off, and answers 0 (-8 for starting and stopping an engine).
TEST(PlatformIqaInterface, EveryCallIsLoggedAsNotImplemented) {
    tolvan::test::LogCapture capture;
    for (unsigned long long on : {1ull, 0ull}) {
        SCOPED_TRACE(on);
        EventLog eventLog(on, 1, "IQA0000001");
        eventLog.SetOEMLogCallback(&tolvan::test::LogCapture::Callback);
        CIQAMac iqa(&eventLog);
        capture.clear();
        _A2iARC_ImageQualityResults results{};
        int out = 7;
        char text[4] = "abc";
        unsigned char image[4] = {};
        const struct {
            const char* name;
            int answer, expected;
        } calls[] = {
            {"EngineStartUp", iqa.EngineStartUp(), -8},
            {"EngineShutDown", iqa.EngineShutDown(), -8},
            {"SetParameter", iqa.SetParameter(1, 2, 3, 4), 0},
            {"GetParameter", iqa.GetParameter(1, 2, 3, &out), 0},
            {"GetResults", iqa.GetResults(&results, 0, 0, &out), 0},
            {"GetValues", iqa.GetValues(&results, 0, 0, &out), 0},
            {"IsIQAEnabled", iqa.IsIQAEnabled(0), 0},
            {"IsCarbonStripEnabled", iqa.IsCarbonStripEnabled(2), 0},
            {"IsFrontRearMismatchRequired", iqa.IsFrontRearMismatchRequired(0, 1, 0, 0), 0},
            {"GetLastError", iqa.GetLastError(&out), 0},
            {"GetLastErrorString", iqa.GetLastErrorString(text, sizeof text), 0},
            {"CheckImage", iqa.CheckImage(image, 4, 200, nullptr, 0, 0, 0, &results), 0},
        };
        for (const auto& c : calls) {
            EXPECT_EQ(c.expected, c.answer) << c.name;
            EXPECT_EQ(on != 0, capture.contains(std::string("CIQAMac::") + c.name + " not implemented!")) << c.name;
        }
        EXPECT_EQ(7, out);
        EXPECT_STREQ("abc", text);
        EXPECT_EQ(nullptr, iqa.GetEngineInstance());
    }
}
