// The device parameters record: its checks, its application with the light, resolution and depth
// requests that reach the scanner, the speed and track limits, and the configuration's overrides.

#include "DeviceFixture.h"
#include "OCRMac.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <dlfcn.h>
#include <pthread.h>
#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>

using namespace SXEngine;
using sxtest::SxDeviceTest;

namespace {

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

// The five calibration records as the factory writes them: each base's 24 LED bytes count up from
// base % 100, gains and offsets are told apart by the record's number.
constexpr uint32_t kBases[5] = {208, 288, 336, 384, 432}; // white, fast (and true) colour, red, green, blue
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

_ImageProperties Image(unsigned int format, unsigned int dpi = 200, unsigned int depth = 256,
                       unsigned int threshold = 5) {
    return _ImageProperties{format, 0, dpi, depth, threshold};
}

class DeviceParameters : public SxDeviceTest {
protected:
    // A calibrated scanner of the model, connected.
    void Start(int model, const std::string& settings = "", uint16_t packetSize = 512,
               const std::vector<uint8_t>& identity = {}) {
        Attach(model, "3000000001", packetSize);
        Calibrate(m_Scanner);
        if (!identity.empty())
            WriteE2Prom(16, identity);
        Connect("3000000001", settings);
    }
    _DeviceParameters Zero() {
        _DeviceParameters p;
        std::memset(&p, 0, sizeof p);
        return p;
    }
};

TEST(DeviceParametersRecord, LayoutIsTheOneTheLibrariesShare) {
    struct Field {
        const char* name;
        size_t offset, expected;
    } fields[] = {
        {"bMICREnable", offsetof(_DeviceParameters, bMICREnable), 0},
        {"nMICRFont", offsetof(_DeviceParameters, nMICRFont), 8},
        {"bMICRSaveSamples", offsetof(_DeviceParameters, bMICRSaveSamples), 16},
        {"nMICRSpaces", offsetof(_DeviceParameters, nMICRSpaces), 24},
        {"cRejectSymbol", offsetof(_DeviceParameters, cRejectSymbol), 28},
        {"nReserved", offsetof(_DeviceParameters, nReserved), 32},
        {"bReserved", offsetof(_DeviceParameters, bReserved), 40},
        {"ImagePropertiesFront1", offsetof(_DeviceParameters, ImagePropertiesFront1), 48},
        {"ImagePropertiesFront2", offsetof(_DeviceParameters, ImagePropertiesFront2), 68},
        {"ImagePropertiesRear1", offsetof(_DeviceParameters, ImagePropertiesRear1), 88},
        {"ImagePropertiesRear2", offsetof(_DeviceParameters, ImagePropertiesRear2), 108},
        {"SnippetProperties", offsetof(_DeviceParameters, SnippetProperties), 128},
        {"bPrintEnable", offsetof(_DeviceParameters, bPrintEnable), 688},
        {"bOneDoc", offsetof(_DeviceParameters, bOneDoc), 696},
        {"nFeedingMode", offsetof(_DeviceParameters, nFeedingMode), 704},
        {"Paging", offsetof(_ImageProperties, Paging), 4},
        {"Resolution", offsetof(_ImageProperties, Resolution), 8},
        {"ColorDepth", offsetof(_ImageProperties, ColorDepth), 12},
        {"Threshold", offsetof(_ImageProperties, Threshold), 16},
        {"Front", offsetof(_SnippetProperties, Front), 8},
        {"Properties", offsetof(_SnippetProperties, Properties), 16},
        {"Orientation", offsetof(_SnippetArea, Orientation), 16},
        {"Color", offsetof(_SnippetArea, Color), 20},
        {"Compression", offsetof(_SnippetArea, Compression), 24},
        {"Millimeters", offsetof(_SnippetArea, Millimeters), 32},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.expected, f.offset) << f.name;
    EXPECT_EQ(712u, sizeof(_DeviceParameters));
    EXPECT_EQ(8u, alignof(_DeviceParameters));
    EXPECT_EQ(20u, sizeof(_ImageProperties));
    EXPECT_EQ(56u, sizeof(_SnippetProperties));
    EXPECT_EQ(40u, sizeof(_SnippetArea));
}

TEST_F(DeviceParameters, KeptRecordStartsWithItsDefaultsAndAnAllZeroRecordApplies) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters kept;
    device->getDeviceParameters(&kept);
    EXPECT_EQ(0u, kept.bMICREnable);
    EXPECT_EQ(1u, kept.nMICRFont);
    EXPECT_EQ(2u, kept.nMICRSpaces);
    EXPECT_EQ('?', kept.cRejectSymbol);
    EXPECT_EQ(0u, kept.ImagePropertiesFront1.Format);
    ASSERT_TRUE(device->setDeviceParameters(Zero()));
    device->getDeviceParameters(&kept);
    EXPECT_EQ(100u, kept.ImagePropertiesRear2.Resolution); // no format word: kept at 100 dpi
    EXPECT_TRUE(log.contains("WORKING MODE FeedingMode : 0"));
}

struct ValidationCase {
    const char* name;
    int model;
    uint16_t packetSize;
    const char* settings;
    std::function<void(_DeviceParameters&)> fill;
    bool accepted;
    const char* line; // logged when refused, or nullptr
};

TEST_F(DeviceParameters, ValidationRefusesWhatTheScannerCannotDoWith323) {
    const std::string vld = std::string(kRoot) + "EnableVLD=1\n";
    const ValidationCase cases[] = {
        {"font 9 with MICR off", 1, 512, "", [](_DeviceParameters& p) { p.nMICRFont = 9; }, true, nullptr},
        {"font 9 with MICR on", 1, 512, "",
         [](_DeviceParameters& p) { p.bMICREnable = 1, p.nMICRFont = 9, p.cRejectSymbol = '?'; }, false, nullptr},
        {"reject symbol ?", 1, 512, "", [](_DeviceParameters& p) { p.bMICREnable = 1, p.cRejectSymbol = '?'; }, true,
         nullptr},
        {"reject symbol >", 1, 512, "", [](_DeviceParameters& p) { p.bMICREnable = 1, p.cRejectSymbol = '>'; },
         false, "Invalid MICR reject symbol: '>'"},
        {"reject symbol 0", 1, 512, "", [](_DeviceParameters& p) { p.bMICREnable = 1, p.cRejectSymbol = '0'; },
         false, "Invalid MICR reject symbol: '0'"},
        {"reject symbol 200", 1, 512, "",
         [](_DeviceParameters& p) { p.bMICREnable = 1, p.cRejectSymbol = char(200); }, false,
         "Invalid MICR reject symbol"},
        {"feeding mode 2", 1, 512, "", [](_DeviceParameters& p) { p.nFeedingMode = 2; }, false,
         "Invalid feeding mode (2)"},
        {"bitonal with grey JPEG", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1), p.ImagePropertiesFront2 = Image(2); }, true,
         nullptr},
        {"bitonal with red drop-out", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1), p.ImagePropertiesFront2 = Image(7); }, false,
         "Incorrect device parameter"},
        {"red drop-out with bitonal", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(7), p.ImagePropertiesFront2 = Image(1); }, false,
         "Incorrect device parameter"},
        {"true colour on USB 1.1", 1, 64, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(10); },
         false, "Incorrect device parameter"},
        {"true colour on USB 2.0", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(10); },
         true, nullptr},
        {"infrared on the standard model", 0, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(18); }, false, nullptr},
        {"infrared on a Plus", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(18); }, true,
         nullptr},
        {"format 16", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesRear1 = Image(16); }, false,
         "Incorrect device parameter"},
        {"300 dpi on the standard model", 0, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1, 300); }, false, nullptr},
        {"300 dpi on a Plus", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1, 300); },
         true, nullptr},
        {"300 dpi on a Plus in VLD mode", 1, 512, vld.c_str(),
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1, 300); }, false, nullptr},
        {"colour in VLD mode", 1, 512, vld.c_str(), [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(6); },
         false, "VLD does not support Image format (6)"},
        {"threshold 0 bitonal", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1, 200, 256, 0); },
         false, "Incorrect device parameter"},
        {"threshold 0 JPEG", 1, 512, "", [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(2, 200, 256, 0); },
         true, nullptr},
        {"threshold 150 cropped bitmap", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(3, 200, 256, 150); }, true, nullptr},
        {"colour at 64 grey levels", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(6, 200, 64); }, false,
         "Incorrect device parameter"},
        {"two franked images for the decision", 1, 512, "",
         [](_DeviceParameters& p) {
             p.ImagePropertiesFront1 = Image(1 | 0x30000), p.ImagePropertiesFront2 = Image(2 | 0x30000);
         },
         false, "Franked image cannot be used for decision (2,2,2)"},
        {"franked image without franking", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1 | 0x10000); }, false,
         "Franked image requires Franking enabled"},
        {"franked rear image", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesRear1 = Image(1 | 0x10000); }, false, nullptr},
        {"decision image with one pocket", 1, 512, "",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(1 | 0x20000); }, false,
         "Compressed images for decision doesn't make sense without: pockets, Dotrix or Dotrix-Franking"},
        {"snippet enable 2", 1, 512, "", [](_DeviceParameters& p) { p.SnippetProperties[4].Enable = 2; }, false,
         nullptr},
        {"snippet for the decision without reversibility", 1, 512, "",
         [](_DeviceParameters& p) { p.SnippetProperties[0].Enable = 257; }, false,
         "Snippet for decision isn't available without mechanical reversibility"},
        {"colour 5 snippet without a front image", 1, 512, "",
         [](_DeviceParameters& p) {
             p.SnippetProperties[0].Enable = 1, p.SnippetProperties[0].Front = 1;
             p.SnippetProperties[0].Properties.Color = 5;
         },
         true, nullptr},
        {"colour 5 snippet with a front image", 1, 512, "",
         [](_DeviceParameters& p) {
             p.SnippetProperties[0].Enable = 1, p.SnippetProperties[0].Front = 1;
             p.SnippetProperties[0].Properties.Color = 5;
             p.ImagePropertiesFront1 = Image(1);
         },
         false, nullptr},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.model, c.settings, c.packetSize);
        _DeviceParameters p = Zero();
        c.fill(p);
        EXPECT_EQ(c.accepted, device->setDeviceParameters(p));
        if (!c.accepted) {
            EXPECT_EQ(323u, device->getLastError());
            EXPECT_TRUE(log.contains("Device Parameters out of range"));
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(log.contains(c.line));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceParameters, ImageCountersCountFormatCodesAndTheDecisionSkipsFrankedImages) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    struct {
        unsigned int f1, f2, r1, r2;
        unsigned int total, franked, notFranked, decision;
    } cases[] = {
        {1 | 0x30000, 2 | 0x20000, 0, 0, 2, 1, 1, 1},
        {1 | 0x30000, 2 | 0x30000, 0, 0, 2, 2, 0, 2}, // all franked: the decision takes them all
        {1, 0, 2 | 0x20000, 0, 2, 0, 1, 2},
        {1 | 0x10000, 0, 3, 0, 2, 1, 0, 0},
        {0x30000, 0, 1, 0, 1, 0, 0, 0}, // flags without a format code are no image here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.f1 << "," << c.f2 << "," << c.r1 << "," << c.r2);
        _DeviceParameters p = Zero();
        p.ImagePropertiesFront1 = Image(c.f1), p.ImagePropertiesFront2 = Image(c.f2);
        p.ImagePropertiesRear1 = Image(c.r1), p.ImagePropertiesRear2 = Image(c.r2);
        unsigned int total = 9, franked = 9, notFranked = 9, decision = 9;
        log.clear();
        EXPECT_TRUE(device->getImagesCounters(p, total, franked, notFranked, decision));
        EXPECT_EQ(c.total, total);
        EXPECT_EQ(c.franked, franked);
        EXPECT_EQ(c.notFranked, notFranked);
        EXPECT_EQ(c.decision, decision);
        char line[80];
        std::snprintf(line, sizeof line, "Image counters: %u, Franked %u, Decision %u", c.total, c.franked, c.decision);
        EXPECT_TRUE(log.contains(line));
    }
}

TEST_F(DeviceParameters, AFormatWordOfFlagsAloneIsNoImageToTheChecksButAnImageToTheRest) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters p = Zero();
    p.ImagePropertiesFront1 = _ImageProperties{0x20000, 0, 150, 0, 0}; // no code: any resolution and depth
    ASSERT_TRUE(device->setDeviceParameters(p));
    _DeviceParameters kept;
    device->getDeviceParameters(&kept);
    EXPECT_EQ(150u, kept.ImagePropertiesFront1.Resolution); // a word that is not 0 keeps its resolution
    EXPECT_EQ(100u, kept.ImagePropertiesFront2.Resolution);
    EXPECT_EQ(unsigned(AcqNone), device->getAcquisitionColor(1));
    EXPECT_EQ(300u, device->getAcquisitionResolution(1));
    // MICR+OCR finds a front image in it and goes on to ask for the OCR.
    p.bMICREnable = 1, p.nMICRFont = 3, p.cRejectSymbol = '?';
    log.clear();
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_FALSE(log.contains("MICR+OCR need Front image enabled"));
    EXPECT_TRUE(log.contains("MICR+OCR need OCR libraries. (0)"));
    // The calibration check looks at the front's records for it.
    p.bMICREnable = 0;
    WriteE2Prom(208 + 25, {0}); // the white record's front gain
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(328u, device->getLastError());
}

TEST_F(DeviceParameters, RefusedRecordLeavesTheOneInForceAndSendsNothing) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters first = Zero();
    first.ImagePropertiesFront1 = Image(1, 200);
    ASSERT_TRUE(device->setDeviceParameters(first));
    ClearRequests();
    struct {
        const char* name;
        std::function<void(_DeviceParameters&)> fill;
        const char* line;
        unsigned int code;
    } refusals[] = {
        {"print quality 3", [](_DeviceParameters& p) { p.bPrintEnable = 0x301; }, "PRINTER quality out of range (3)",
         323},
        {"quality 1 without an AGP endorser", [](_DeviceParameters& p) { p.bPrintEnable = 0x101; },
         "PRINTER quality not available for this kind of printer (1)", 323},
        {"virtual endorsement without rear images", [](_DeviceParameters& p) { p.bPrintEnable = 0x1000001; },
         "VirtualEndorsement needs Rear image enabled", 323},
        {"fast colour front with true colour rear",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = Image(5), p.ImagePropertiesRear1 = Image(11, 200, 256, 50); },
         "IMAGE Acq FR colors not compatible (2,6)", 323},
        {"MICR+OCR without a front image",
         [](_DeviceParameters& p) { p.ImagePropertiesFront1 = p.ImagePropertiesFront2 = Image(0), p.bMICREnable = 1, p.nMICRFont = 3, p.cRejectSymbol = '?'; },
         "MICR+OCR need Front image enabled", 323},
        {"MICR+OCR without the OCR library",
         [](_DeviceParameters& p) { p.bMICREnable = 1, p.nMICRFont = 4, p.cRejectSymbol = '?'; },
         "MICR+OCR need OCR libraries. (0)", 323},
        {"colour snippet over a grey side",
         [](_DeviceParameters& p) {
             p.SnippetProperties[1].Enable = 1, p.SnippetProperties[1].Front = 1;
             p.SnippetProperties[1].Properties.Color = 2;
         },
         "Snippet color options doesn't match the acquisition color", 323},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        _DeviceParameters p = first;
        p.ImagePropertiesFront2 = Image(2, 100);
        r.fill(p);
        EXPECT_FALSE(device->setDeviceParameters(p));
        EXPECT_EQ(r.code, device->getLastError());
        EXPECT_TRUE(log.contains(r.line));
        _DeviceParameters kept;
        device->getDeviceParameters(&kept);
        EXPECT_EQ(0, std::memcmp(&kept.ImagePropertiesFront1, &first.ImagePropertiesFront1, sizeof(_ImageProperties)));
        EXPECT_EQ(0u, kept.ImagePropertiesFront2.Format);
        EXPECT_EQ(0u, kept.bPrintEnable);
        EXPECT_EQ(unsigned(AcqGrey), device->getAcquisitionColor(1));
        EXPECT_EQ(unsigned(AcqNone), device->getAcquisitionColor(0));
        EXPECT_TRUE(Requests(35).empty());
        EXPECT_TRUE(Requests(53).empty());
    }
}

TEST_F(DeviceParameters, ARecordReadWhileAnotherThreadAppliesRecordsIsOneOfThemWhole) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters records[2] = {Zero(), Zero()};
    records[0].ImagePropertiesFront1 = Image(1, 100);
    records[0].ImagePropertiesFront2 = Image(2, 100, 256, 10);
    records[0].ImagePropertiesRear1 = Image(1, 100);
    records[1].ImagePropertiesFront1 = Image(6, 300, 256, 90);
    records[1].ImagePropertiesRear1 = Image(6, 300, 256, 90);
    records[1].bOneDoc = 1;
    records[1].nFeedingMode = 1;
    _DeviceParameters kept[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(device->setDeviceParameters(records[i]));
        device->getDeviceParameters(&kept[i]);
    }
    std::atomic<bool> applying{true};
    std::thread application([&] {
        for (int i = 0; i < 200; ++i)
            device->setDeviceParameters(records[i % 2]);
        applying = false;
    });
    unsigned long reads = 0, torn = 0;
    while (applying.load()) {
        _DeviceParameters k;
        device->getDeviceParameters(&k);
        ++reads;
        torn += std::memcmp(&k, &kept[0], sizeof k) != 0 && std::memcmp(&k, &kept[1], sizeof k) != 0;
    }
    application.join();
    EXPECT_EQ(0u, torn) << "of " << reads;
}

TEST_F(DeviceParameters, TrailingEdgeBitAloneAlsoSwitchesPrintingOn) {
    // Bit 1 lies inside the low byte that turns printing on, so 2 asks for both.
    Start(SCRYONXSIM_MODEL_MSX_PLUS, std::string(kRoot) + "EnableVLD=1\n");
    _DeviceParameters p = Zero();
    p.bPrintEnable = 2;
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_TRUE(log.contains("PRINTER Trailing edge alignment not compatible with VLD Mode"));
    p.bPrintEnable = 0x200; // a quality byte without printing on: nothing to check
    EXPECT_TRUE(device->setDeviceParameters(p));
}

TEST_F(DeviceParameters, UncalibratedSensorsRefuseAnImageWith328) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000002");
    for (uint32_t base : kBases) // never calibrated: the records' gains unprogrammed
        WriteE2Prom(base + 24, {0xFF, 0xFF, 0xFF});
    Connect("3000000002");
    _DeviceParameters p = Zero();
    EXPECT_TRUE(device->setDeviceParameters(p)); // no image: nothing to calibrate
    p.ImagePropertiesRear1 = Image(1);
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(328u, device->getLastError());
    EXPECT_TRUE(log.contains("The image is not calibrated"));
}

TEST_F(DeviceParameters, MicrOcrNeedsTheOcrAndInfraredNeedsGreyFrontImages) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    device->m_pOcr->m_Started.store(1);
    _DeviceParameters p = Zero();
    p.bMICREnable = 1, p.nMICRFont = 6, p.cRejectSymbol = '?';
    p.ImagePropertiesFront1 = Image(1, 100);
    p.ImagePropertiesFront2 = Image(11, 200, 256, 50);
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_TRUE(log.contains("MICR+OCR IR invalid compression format (1,11)"));
    p.ImagePropertiesFront2 = Image(0);
    ASSERT_TRUE(device->setDeviceParameters(p));
    EXPECT_TRUE(device->isMicrOcr());
    EXPECT_TRUE(device->isMicrOcrIR());
    EXPECT_EQ(unsigned(AcqMicrOcrInfrared), device->getAcquisitionColor(1));
    EXPECT_EQ(300u, device->getAcquisitionResolution(1));
    p.nMICRFont = 3; // without infrared the front is raised to 200 dpi
    ASSERT_TRUE(device->setDeviceParameters(p));
    EXPECT_FALSE(device->isMicrOcrIR());
    EXPECT_EQ(200u, device->getAcquisitionResolution(1));
    p.nMICRFont = 1;
    ASSERT_TRUE(device->setDeviceParameters(p));
    EXPECT_FALSE(device->isMicrOcr());
}

TEST_F(DeviceParameters, AppliedRecordSendsResolutionsAndDepthByteExact) {
    struct {
        const char* name;
        int model;
        _ImageProperties f1, f2, r1;
        std::vector<uint8_t> dpi;
        unsigned int front, rear;
    } cases[] = {
        {"Plus grey front at 100 and 200, no rear", 1, Image(1, 100), Image(2, 200), Image(0), {2, 2, 3, 3}, 1, 0},
        {"Plus true colour front, grey rear", 1, Image(10), Image(0), Image(1, 100), {3, 3, 3, 3}, 6, 6},
        {"standard grey front at 100, grey rear at 100", 0, Image(1, 100), Image(0), Image(2, 100),
         {100, 100, 100, 100}, 1, 1},
        {"standard colour front", 0, Image(6), Image(0), Image(0), {200, 200, 200, 200}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.model);
        _DeviceParameters p = Zero();
        p.ImagePropertiesFront1 = c.f1, p.ImagePropertiesFront2 = c.f2, p.ImagePropertiesRear1 = c.r1;
        ASSERT_TRUE(device->setDeviceParameters(p));
        EXPECT_EQ(c.front, device->getAcquisitionColor(1));
        EXPECT_EQ(c.rear, device->getAcquisitionColor(0));
        auto dpi = Requests(53);
        ASSERT_EQ(1u, dpi.size());
        EXPECT_EQ(c.dpi, Data(dpi[0]));
        auto depth = Requests(54);
        ASSERT_EQ(1u, depth.size());
        EXPECT_EQ(std::vector<uint8_t>({8, 8}), Data(depth[0]));
        _DeviceParameters kept;
        device->getDeviceParameters(&kept);
        EXPECT_EQ(100u, kept.ImagePropertiesRear2.Resolution);
        EXPECT_TRUE(log.contains("m_HWAcquisitionColorDepthRear = 8"));
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceParameters, PagingIsForcedOffForBitmapsAndScannerRefusalsAnswer288) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters p = Zero();
    p.ImagePropertiesFront1 = Image(3);
    p.ImagePropertiesFront1.Paging = 2;
    p.ImagePropertiesRear1 = Image(2);
    p.ImagePropertiesRear1.Paging = 2;
    ASSERT_TRUE(device->setDeviceParameters(p));
    _DeviceParameters kept;
    device->getDeviceParameters(&kept);
    EXPECT_EQ(0u, kept.ImagePropertiesFront1.Paging);
    EXPECT_EQ(2u, kept.ImagePropertiesRear1.Paging);
    ScryonXSimFault fault;
    tolvan::usbtest::TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 53;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(m_Scanner, &fault));
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(288u, device->getLastError());
    EXPECT_TRUE(log.contains("Error Setting DPI"));
}

TEST_F(DeviceParameters, UnreadableCalibrationRecordRefusesAnImageWith328) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters p = Zero();
    p.ImagePropertiesFront1 = Image(1);
    ASSERT_TRUE(device->setDeviceParameters(p));
    // The white record's offsets (its third read) cannot be read; its gains still can.
    ScryonXSimFault fault;
    tolvan::usbtest::TheSim().DefaultFault(&fault);
    fault.kind = SCRYONXSIM_FAULT_STALL;
    fault.request = 34;
    fault.count = 1;
    fault.skip = 2;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(m_Scanner, &fault));
    ClearRequests();
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(328u, device->getLastError());
    EXPECT_TRUE(log.contains("The image is not calibrated"));
    EXPECT_TRUE(Requests(37).empty()); // no offsets of zero reach the scanner
}

TEST_F(DeviceParameters, ARecordRefusedForAnUnreadableCalibrationLeavesTheLightsOfTheOneInForce) {
    for (int model : {SCRYONXSIM_MODEL_MSX_PLUS, SCRYONXSIM_MODEL_MSX}) {
        SCOPED_TRACE(model);
        Start(model);
        _DeviceParameters p = Zero();
        p.ImagePropertiesFront1 = Image(1);
        p.ImagePropertiesRear1 = Image(1);
        ASSERT_TRUE(device->setDeviceParameters(p));
        // What the start of a run sends for the record in force.
        auto lights = [&] {
            ClearRequests();
            const int front = int(device->getAcquisitionColor(1)), rear = int(device->getAcquisitionColor(0));
            if (model == SCRYONXSIM_MODEL_MSX_PLUS)
                device->sendHWAcquisitionColor2(front, rear);
            else
                device->sendHWAcquisitionColor(front, rear);
            std::vector<std::vector<uint8_t>> sent;
            for (uint8_t request : {35, 36, 37})
                for (const ScryonXSimRequest& r : Requests(request))
                    sent.push_back(Data(r));
            return sent;
        };
        const auto before = lights();
        ASSERT_EQ(3u, before.size());
        // The next record finds the white record's LED currents, then its offsets, unreadable.
        for (uint32_t skip : {0u, 2u}) {
            ScryonXSimFault fault;
            tolvan::usbtest::TheSim().DefaultFault(&fault);
            fault.kind = SCRYONXSIM_FAULT_STALL;
            fault.request = 34;
            fault.count = 1;
            fault.skip = skip;
            ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(m_Scanner, &fault));
            _DeviceParameters next = p;
            next.ImagePropertiesFront2 = Image(2, 200, 256, 50);
            EXPECT_FALSE(device->setDeviceParameters(next));
            EXPECT_EQ(328u, device->getLastError());
            EXPECT_EQ(before, lights()) << "skip " << skip;
        }
        TearDown();
        SetUp();
    }
}

TEST(AcquisitionColour, FirstMatchingRowOfBothFormatsWins) {
    struct {
        unsigned int a, b, colour;
    } cases[] = {{1, 23, 1}, {1, 5, 2},  {17, 19, 7}, {0, 0, 0},   {0, 3, 1},   {7, 0, 3},  {0, 8, 4},
                 {9, 1, 5},  {12, 0, 6}, {25, 2, 6},  {15, 1, 9},  {22, 0, 10}, {24, 10, 2}, {0x10000, 0, 0}};
    for (const auto& c : cases) {
        unsigned int colour = 99;
        SorterDevice::setImgAcqColor(Image(c.a), Image(c.b), &colour);
        EXPECT_EQ(c.colour, colour) << c.a << "," << c.b;
    }
}

// The expected LED bytes of the white record of Calibrate for one side: phase p's red, green, blue
// and tail of that side.
uint8_t White(unsigned int p, unsigned int v, unsigned int s) {
    // Record bytes 0..7 repeat E2PROM bytes 8..15; bytes 8..31 are the 24 bytes in order.
    const unsigned int byte = 8 * p + 2 * v + s;
    return uint8_t(byte < 8 ? 8 + 8 + byte : 8 + (byte - 8));
}

TEST_F(DeviceParameters, PlusLightMessagesGainsAndOffsetsAreByteExact) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    ASSERT_EQ(0, device->sensorKind(1));
    uint8_t pwm[8];
    // The eight LED drive values come from the flash image.
    ClearRequests();
    ASSERT_TRUE(device->sendHWAcquisitionColor2(AcqGrey, AcqNone));
    auto leds = Requests(35);
    ASSERT_EQ(1u, leds.size());
    std::vector<uint8_t> message = Data(leds[0]);
    ASSERT_EQ(48u, message.size());
    for (unsigned int p = 0; p < 4; ++p) {
        const uint8_t expected[10] = {0, White(p, 0, 1), 0, White(p, 1, 1), 0, White(p, 2, 1), 0, 0, 0,
                                      White(p, 3, 1)};
        EXPECT_EQ(0, std::memcmp(expected, message.data() + 10 * p, 10)) << "phase " << p;
    }
    std::memcpy(pwm, message.data() + 40, 8);
    auto gains = Requests(36);
    ASSERT_EQ(1u, gains.size());
    ASSERT_EQ(3u, gains[0].dataLength);
    EXPECT_EQ(20, gains[0].data[0]); // rear: white record (no image), rear gain
    EXPECT_EQ(21, gains[0].data[1]); // front: white record, front gain
    auto offsets = Requests(37);
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(std::vector<uint8_t>({5, 0, 6, 1, 7, 0}), Data(offsets[0]));
    EXPECT_TRUE(log.contains("LED Currents on board"));

    struct {
        int front, rear;
        size_t length;
    } lengths[] = {{AcqTrueColor, AcqTrueColor, 49}, {AcqFastColor, AcqGrey, 48}, {AcqMicrOcrInfrared, AcqNone, 49},
                   {AcqNone, AcqTrueColor, 49}};
    for (const auto& l : lengths) {
        ClearRequests();
        device->sendHWAcquisitionColor2(l.front, l.rear);
        auto sent = Requests(35);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(l.length, sent[0].dataLength) << l.front << "/" << l.rear;
        if (l.length == 49) {
            EXPECT_EQ(1, sent[0].data[48]);
        }
        EXPECT_EQ(0, std::memcmp(pwm, sent[0].data + 40, 8));
    }
    // Fast colour front, grey rear: front gain and offsets from the fast colour record.
    ClearRequests();
    device->sendHWAcquisitionColor2(AcqFastColor, AcqGrey);
    EXPECT_EQ(std::vector<uint8_t>({20, 31, Requests(36)[0].data[2]}), Data(Requests(36)[0]));
    EXPECT_EQ(std::vector<uint8_t>({5, 0, 16, 1, 7, 0}), Data(Requests(37)[0]));
    // Automatic offsets take the place of the rear and front ones.
    device->setAutoOffsets(true, -5, 12, 3);
    ClearRequests();
    device->sendHWAcquisitionColor2(AcqGrey, AcqGrey);
    EXPECT_EQ(std::vector<uint8_t>({5, 1, 12, 0, 7, 0}), Data(Requests(37)[0]));
    EXPECT_TRUE(log.contains("Update EEPROM offsets 5 -> -5, 6 -> 12"));
}

// A side's ultraviolet sensor, from the identity's UV byte: front in bits 4..5, rear in bits 0..1.
TEST_F(DeviceParameters, AnUltravioletSensorTakesOnlyTheFormatsItsLightsCanMake) {
    struct {
        uint8_t uv;
        bool front;
        _ImageProperties image;
        bool accepted;
    } cases[] = {
        {0x00, true, Image(18), true},          {0x20, true, Image(18), false},
        {0x10, true, Image(5), false},          {0x20, true, Image(5), true},
        {0x10, true, Image(10), false},         {0x30, true, Image(24, 200, 256, 50), true},
        {0x10, true, Image(17, 200, 256, 50), true}, {0x20, true, Image(15), false},
        {0x02, false, Image(19, 200, 256, 50), false}, {0x02, true, Image(19, 200, 256, 50), true},
        {0x01, false, Image(6, 200, 256, 50), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "UV byte " << int(c.uv) << (c.front ? " front " : " rear ")
                                        << c.image.Format);
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000001");
        Calibrate(m_Scanner);
        WriteE2Prom(70, {c.uv});
        Connect("3000000001");
        _DeviceParameters p = Zero();
        (c.front ? p.ImagePropertiesFront1 : p.ImagePropertiesRear1) = c.image;
        EXPECT_EQ(c.accepted, device->setDeviceParameters(p));
        if (!c.accepted) {
            EXPECT_EQ(323u, device->getLastError());
        }
        TearDown();
        SetUp();
    }
}

// Byte i of the calibration record at base of Calibrate for phase p, value v, side s.
uint8_t RecordByte(uint32_t base, unsigned int p, unsigned int v, unsigned int s) {
    const unsigned int byte = 8 * p + 2 * v + s;
    return uint8_t(base % 100 + (byte < 8 ? 8 + byte : byte - 8));
}

TEST_F(DeviceParameters, UltravioletSensorsLightGreyAndUltravioletWithTheirOwnSequences) {
    constexpr uint32_t kWhite = 208, kFast = 288, kGreen = 384;
    const uint8_t green = RecordByte(kGreen, 0, 1, 1);
    struct {
        const char* name;
        uint8_t uv;
        int code;
        std::vector<std::vector<uint8_t>> phases; // front's red, green, blue, fourth light, tail
        uint8_t gain, offset;
    } cases[] = {
        {"grey, green-only sensor", 0x10, AcqGrey,
         {{0, green, 0, 0, RecordByte(kFast, 0, 3, 1)}, {0, green, 0, 0, RecordByte(kFast, 1, 3, 1)},
          {0, green, 0, 0, RecordByte(kFast, 2, 3, 1)}, {0, green, 0, 0, RecordByte(kFast, 3, 3, 1)}},
         51, 36},
        {"ultraviolet, green-only sensor", 0x10, AcqUltraviolet,
         {{0, 0, 0, 41, RecordByte(kGreen, 0, 3, 1)}, {0, green, 0, 0, RecordByte(kGreen, 1, 3, 1)},
          {0, 0, 0, 41, RecordByte(kGreen, 2, 3, 1)}, {0, green, 0, 0, RecordByte(kGreen, 3, 3, 1)}},
         51, 36},
        {"ultraviolet, full-colour sensor", 0x20, AcqUltraviolet,
         {{0, 0, 0, 41, RecordByte(kGreen, 0, 3, 1)},
          {RecordByte(kWhite, 1, 0, 1), RecordByte(kWhite, 1, 1, 1), RecordByte(kWhite, 1, 2, 1), 0,
           RecordByte(kGreen, 1, 3, 1)},
          {0, 0, 0, 41, RecordByte(kGreen, 2, 3, 1)},
          {RecordByte(kWhite, 3, 0, 1), RecordByte(kWhite, 3, 1, 1), RecordByte(kWhite, 3, 2, 1), 0,
           RecordByte(kGreen, 3, 3, 1)}},
         21, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000001");
        Calibrate(m_Scanner);
        WriteE2Prom(70, {c.uv});
        WriteE2Prom(78, {40, 41}); // ultraviolet light of the rear, then the front
        Connect("3000000001");
        _DeviceParameters p = Zero();
        ASSERT_TRUE(device->setDeviceParameters(p)); // reads the records and the lights
        ClearRequests();
        device->sendHWAcquisitionColor2(c.code, AcqNone);
        auto leds = Requests(35);
        ASSERT_EQ(1u, leds.size());
        for (unsigned int phase = 0; phase < 4; ++phase) {
            std::vector<uint8_t> front;
            for (unsigned int v = 0; v < 5; ++v)
                front.push_back(leds[0].data[10 * phase + 2 * v + 1]);
            EXPECT_EQ(c.phases[phase], front) << "phase " << phase;
        }
        EXPECT_EQ(c.gain, Requests(36)[0].data[1]);
        EXPECT_EQ(c.offset, Requests(37)[0].data[2]);
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceParameters, StandardModelLightMessageTakesEachSidesBytesOfItsRecord) {
    Start(SCRYONXSIM_MODEL_MSX);
    ASSERT_TRUE(device->sendHWAcquisitionColor(AcqGrey, AcqFastColor));
    auto leds = Requests(35);
    ASSERT_EQ(1u, leds.size());
    std::vector<uint8_t> expected(32);
    for (unsigned int i = 0; i < 32; ++i) {
        // Front (odd bytes) from the white record, rear (even bytes) from the fast colour record.
        const unsigned int first = (i % 2) ? 8 : 88;
        expected[i] = uint8_t(i < 8 ? first + 8 + i : first + (i - 8));
    }
    EXPECT_EQ(expected, Data(leds[0]));
    EXPECT_EQ(std::vector<uint8_t>({30, 21, 32}), Data(Requests(36)[0])); // third gain of the rear's record
    EXPECT_EQ(std::vector<uint8_t>({15, 0, 6, 1, 17, 0}), Data(Requests(37)[0]));
    ClearRequests();
    device->sendHWAcquisitionColor(AcqTrueColor, AcqTrueColor);
    ASSERT_EQ(33u, Requests(35)[0].dataLength);
    EXPECT_EQ(1, Requests(35)[0].data[32]);
    // True colour takes its phases in the order 1, 0, 3, 2: phase 0 of the message is phase 1's bytes.
    EXPECT_EQ(88, Requests(35)[0].data[0]);
}

TEST_F(DeviceParameters, ResolutionAndDepthMessagesRefuseValuesTheScannerDoesNotKnow) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    EXPECT_TRUE(device->sendHWAcquisitionDPI2(300, 300, 200, 200));
    EXPECT_FALSE(device->sendHWAcquisitionDPI2(300, 250, 200, 200));
    EXPECT_TRUE(device->sendHWAcquisitionClrDepth(8, 8));
    EXPECT_FALSE(device->sendHWAcquisitionClrDepth(8, 7));
    EXPECT_TRUE(log.contains("SorterDevice::sendHWAcquisitionClrDepth: bad parameter"));
    auto dpi = Requests(53);
    ASSERT_EQ(1u, dpi.size());
    EXPECT_EQ(std::vector<uint8_t>({3, 3, 2, 2}), Data(dpi[0]));
    EXPECT_EQ(1u, Requests(54).size());
    TearDown();
    SetUp();
    Start(SCRYONXSIM_MODEL_MSX);
    EXPECT_TRUE(device->sendHWAcquisitionDPI(200, 200, 100, 100));
    EXPECT_FALSE(device->sendHWAcquisitionDPI((unsigned char)300, 200, 100, 100));
    EXPECT_TRUE(log.contains("SorterDevice::sendHWAcquisitionDPI: bad parameter"));
    dpi = Requests(53);
    ASSERT_EQ(1u, dpi.size());
    EXPECT_EQ(std::vector<uint8_t>({200, 200, 100, 100}), Data(dpi[0]));
}

TEST_F(DeviceParameters, CompensationTablesCarryTheSequenceTypeOfEachSidesColour) {
    struct {
        const char* name;
        int model;
        _ImageProperties front, rear;
        uint8_t sequences; // rear type in the high nibble, front type in the low one
    } cases[] = {
        {"fast colour front, grey rear", 1, Image(6), Image(1), 0x01},
        {"red drop-out front, true colour nowhere", 1, Image(7), Image(0), 0x02},
        {"true colour on both sides", 1, Image(10), Image(2, 200, 256, 50), 0x33},
        {"infrared front", 1, Image(18), Image(3), 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.model);
        _DeviceParameters p = Zero();
        p.ImagePropertiesFront1 = c.front, p.ImagePropertiesRear1 = c.rear;
        ASSERT_TRUE(device->setDeviceParameters(p));
        ClearRequests();
        ASSERT_TRUE(device->updateCompensationTables());
        auto sent = Requests(71);
        ASSERT_EQ(2u, sent.size());
        EXPECT_EQ(1, sent[1].setup[4]);
        EXPECT_EQ(c.sequences, sent[1].data[0]);
        TearDown();
        SetUp();
    }
    Start(SCRYONXSIM_MODEL_MSX);
    EXPECT_TRUE(device->updateCompensationTables()); // the standard model has none
    EXPECT_TRUE(Requests(71).empty());
}

TEST_F(DeviceParameters, CompensationTablesAreBuiltFromTheScannersOwnFlash) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000003");
    Calibrate(m_Scanner);
    WriteE2Prom(70, {0}); // no ultraviolet sensor: sensor kind 0 on both sides
    // The unit's calibrated tables differ from those of the image the engine carries.
    std::vector<uint8_t> flash(CFpgaUtils::kFlashSize);
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadFlash(m_Scanner, 0, flash.data(), uint32_t(flash.size())));
    for (unsigned int i = 0; i < CFpgaUtils::kFlashTables * CFpgaUtils::kTableSize; ++i)
        flash[CFpgaUtils::kFlashTablesOffset + i] = uint8_t(i * 7 + 3);
    CFpgaUtils expected(nullptr);
    expected.SetCRC32(flash.data());
    auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
        dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_WriteFlash"));
    auto loaded = reinterpret_cast<int (*)(uint32_t, uint8_t*, uint8_t*, uint8_t*)>(
        dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_GetCompensation"));
    ASSERT_NE(nullptr, write);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(1, write(m_Scanner, 0, flash.data(), uint32_t(flash.size())));
    Connect("3000000003");
    _DeviceParameters p = Zero();
    p.ImagePropertiesFront1 = Image(6); // fast colour front
    p.ImagePropertiesRear1 = Image(1);  // grey rear
    ASSERT_TRUE(device->setDeviceParameters(p));
    ASSERT_TRUE(device->updateCompensationTables());
    expected.LoadFlashFromBuffer(flash.data(), CFpgaUtils::kFlashSize);
    expected.CreateRamTablesFromtSequenceID(1, 1, 1, 2, 3);
    expected.CreateRamTablesFromtSequenceID(0, 0, 0, 0, 0);
    std::vector<uint8_t> tables(CFpgaUtils::kRamTablesSize);
    uint8_t rear = 0, front = 0;
    ASSERT_EQ(1, loaded(m_Scanner, tables.data(), &rear, &front));
    EXPECT_EQ(0, std::memcmp(expected.GetRamCompTablesPtr(), tables.data(), tables.size()));
    EXPECT_EQ(0, rear);
    EXPECT_EQ(1, front);
}

TEST_F(DeviceParameters, AFlashReadThatFailsWhileARecordIsAppliedLeavesTheTablesOfTheLastRead) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000004");
    Calibrate(m_Scanner);
    // A unit with calibrated tables in its flash.
    std::vector<uint8_t> flash(CFpgaUtils::kFlashSize);
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadFlash(m_Scanner, 0, flash.data(), uint32_t(flash.size())));
    for (unsigned int i = 0; i < CFpgaUtils::kFlashTables * CFpgaUtils::kTableSize; ++i)
        flash[CFpgaUtils::kFlashTablesOffset + i] = uint8_t(i * 5 + 1);
    CFpgaUtils(nullptr).SetCRC32(flash.data());
    auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
        dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_WriteFlash"));
    auto loaded = reinterpret_cast<int (*)(uint32_t, uint8_t*, uint8_t*, uint8_t*)>(
        dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_GetCompensation"));
    ASSERT_NE(nullptr, write);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(1, write(m_Scanner, 0, flash.data(), uint32_t(flash.size())));
    Connect("3000000004");
    auto tables = [&] {
        std::vector<uint8_t> sent(CFpgaUtils::kRamTablesSize);
        uint8_t rear = 9, front = 9;
        EXPECT_TRUE(device->updateCompensationTables());
        EXPECT_EQ(1, loaded(m_Scanner, sent.data(), &rear, &front));
        sent.push_back(rear);
        sent.push_back(front);
        return sent;
    };
    _DeviceParameters p = Zero();
    p.ImagePropertiesFront1 = Image(6, 200, 256, 50);
    p.ImagePropertiesRear1 = Image(1);
    ASSERT_TRUE(device->setDeviceParameters(p));
    const std::vector<uint8_t> before = tables();
    ASSERT_TRUE(std::any_of(before.begin(), before.end() - 2, [](uint8_t b) { return b != 0; }));
    for (int kind : {SCRYONXSIM_FAULT_STALL, SCRYONXSIM_FAULT_NO_ANSWER}) {
        SCOPED_TRACE(kind);
        ScryonXSimFault fault;
        tolvan::usbtest::TheSim().DefaultFault(&fault);
        fault.kind = kind;
        fault.request = 39; // the flash image's read
        fault.count = 1;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(m_Scanner, &fault));
        device->setDeviceParameters(p);
        EXPECT_TRUE(before == tables());
    }
}

TEST_F(DeviceParameters, CalibrationCheckLooksAtEveryRecordOfARequestedSide) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    _DeviceParameters p = Zero();
    p.ImagePropertiesRear1 = Image(1);
    ASSERT_TRUE(device->setDeviceParameters(p));
    EXPECT_TRUE(log.contains("TRUE CLR Gains : 30 , 31"));
    // The blue drop-out record's rear gain is not calibrated: grey images refuse as well.
    WriteE2Prom(432 + 24, {0});
    EXPECT_FALSE(device->setDeviceParameters(p));
    EXPECT_EQ(328u, device->getLastError());
    p.ImagePropertiesRear1 = Image(0);
    p.ImagePropertiesFront1 = Image(1);
    EXPECT_TRUE(device->setDeviceParameters(p)); // the front gains are fine
}

TEST_F(DeviceParameters, SpeedIsTranslatedAndSentWithItsTableFlag) {
    struct {
        const char* name;
        int model;
        const char* settings;
        std::vector<uint8_t> identity;
        int dpm;
        bool sent;
        uint8_t value;
        uint16_t flag;
    } cases[] = {
        {"Plus 60", 1, "", {}, 60, true, 75, 1},
        {"Plus 30", 1, "", {}, 30, true, 50, 1},
        {"Plus 120", 1, "", {}, 120, true, 120, 1},
        {"standard 60", 0, "", {}, 60, true, 60, 0},
        {"standard 90 one pocket", 0, "", {}, 90, true, 90, 0},
        {"standard 90 two pockets", 0, "", {1, 0, 1, 0, 1}, 90, true, 90, 1},
        {"standard 60 length dependent", 0, "Software\\Tolvan\\ScryonApi\\SXEngine\\MsxDPMLengthDependent=1\n", {},
         60, true, 75, 1},
        {"zero", 1, "", {}, 0, false, 0, 0},
        // Beyond a byte: the speed kept is the one the scanner was sent.
        {"standard 316", 0, "", {}, 316, true, 60, 0},
        {"standard -196", 0, "", {}, -196, true, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.model, c.settings, 512, c.identity);
        const unsigned int before = device->getMaxDpm();
        EXPECT_EQ(c.sent, device->setMaxDpm(c.dpm));
        auto sent = Requests(52);
        ASSERT_EQ(c.sent ? 1u : 0u, sent.size());
        if (c.sent) {
            EXPECT_EQ(c.value, sent[0].data[0]);
            EXPECT_EQ(c.flag, sent[0].setup[2] | sent[0].setup[3] << 8);
            EXPECT_EQ(c.value, device->getMaxDpm());
        } else {
            EXPECT_EQ(before, device->getMaxDpm());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceParameters, TrackLimitsKeepOnlyWhatTheScannerAllows) {
    Start(SCRYONXSIM_MODEL_MSX, "", 512, {1, 0, 1, 0, 1}); // two pockets
    EXPECT_FALSE(device->setMaxPocket(0));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_FALSE(device->setMaxPocket(3));
    EXPECT_TRUE(device->setMaxPocket(2));
    EXPECT_TRUE(log.contains("Max Pocket : 2"));
    EXPECT_EQ(2u, device->getMaxPocket());
    EXPECT_FALSE(device->setHandDropDly(4));
    EXPECT_FALSE(device->setHandDropDly(60001));
    EXPECT_TRUE(device->setHandDropDly(12));
    EXPECT_EQ(2u, device->getHandDropDly());
    EXPECT_TRUE(device->setFeederLimit(0));
    EXPECT_EQ(0u, device->getFeederLimit());
    EXPECT_TRUE(device->setFeederLimit(30));
    EXPECT_EQ(30u, device->getFeederLimit());
    if (device->getEquipment().byPrinterType == 1) {
        EXPECT_FALSE(device->setAGPLines(3));
        EXPECT_TRUE(log.contains("setAGPLines: bad parameter"));
        EXPECT_TRUE(device->setAGPLines(2));
        EXPECT_TRUE(device->setAGPLines(0));
        EXPECT_EQ(0u, device->getAgpLines());
    }
}

TEST_F(DeviceParameters, AgpLinesNeedPrinterTypeOne) {
    ScryonXSimConfig c;
    tolvan::usbtest::TheSim().DefaultConfig(&c);
    c.model = SCRYONXSIM_MODEL_MSX;
    c.printerType = 2;
    std::snprintf(c.serial, sizeof c.serial, "%s", "3000000003");
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Attach(&c, &m_Scanner));
    Connect("3000000003");
    ASSERT_EQ(2, device->getEquipment().byPrinterType);
    EXPECT_FALSE(device->setAGPLines(1));
    EXPECT_EQ(323u, device->getLastError());
    EXPECT_TRUE(log.contains("setAGPLines: wrong printer type for this option"));
}

TEST_F(DeviceParameters, MotorsModeFollowsTheSettingsOrTheFlashMarks) {
    const std::string firmware = std::string(kRoot) + "Firmware\\";
    struct {
        const char* name;
        int model;
        std::string settings;
        unsigned char mask;
    } cases[] = {
        {"standard, as the flash says", 0, firmware + "FeederDrivingMode=2\n" + firmware + "TrackDrivingMode=2\n", 1},
        {"Plus with marks 0x11, as the flash says", 1,
         firmware + "FeederDrivingMode=2\n" + firmware + "TrackDrivingMode=2\n", 7},
        {"Plus, feeder off", 1, firmware + "FeederDrivingMode=0\n" + firmware + "TrackDrivingMode=2\n", 5},
        {"standard, both on", 0, firmware + "FeederDrivingMode=1\n" + firmware + "TrackDrivingMode=1\n", 7},
        {"Plus, both on", 1, firmware + "FeederDrivingMode=1\n" + firmware + "TrackDrivingMode=1\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.model, "3000000004");
        // A flash image with a good CRC whose motors byte marks both motors.
        std::vector<uint8_t> image(131072, 0x33);
        image[0x1D2D5] = 0x11;
        const uint32_t crc = uint32_t(crc32(0, image.data(), 0x1FFFC));
        for (int i = 0; i < 4; ++i)
            image[0x1FFFC + i] = uint8_t(crc >> (8 * i));
        auto write = reinterpret_cast<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
            dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_WriteFlash"));
        ASSERT_EQ(1, write(m_Scanner, 0, image.data(), uint32_t(image.size())));
        Connect("3000000004", std::string(kRoot) + "AutoUpdate=0\n" + c.settings);
        EXPECT_EQ(c.mask, device->getMotorsMode());
        TearDown();
        SetUp();
    }
}

// ---- Overrides --------------------------------------------------------------------------------

std::string Line(const char* group, const char* name, const std::string& value) {
    return std::string(kRoot) + "Overrides\\" + group + "\\" + name + "=" + value + "\n";
}

TEST_F(DeviceParameters, DeviceParameterOverridesAreTakenOnlyWhenTheirTestPasses) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    struct {
        const char* name;
        std::string file;
        std::function<void(_DeviceParameters&)> fill;
        std::function<void(const _DeviceParameters&)> check;
    } cases[] = {
        {"font 9 refused", Line("DeviceParams", "MicrFont", "9"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(0u, p.nMICRFont); }},
        {"font 8 taken", Line("DeviceParams", "MicrFont", "8"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(8u, p.nMICRFont); }},
        {"snippet 3 enable 257 taken", Line("DeviceParams", "Snp3Enable", "257"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(257u, p.SnippetProperties[3].Enable); }},
        {"snippet 3 enable 2 refused", Line("DeviceParams", "Snp3Enable", "2"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(0u, p.SnippetProperties[3].Enable); }},
        {"snippet 9 millimetres", Line("DeviceParams", "Snp9mm", "1"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(1u, p.SnippetProperties[9].Properties.Millimeters); }},
        {"format taken, then a resolution it does not suit refused",
         Line("DeviceParams", "ImgF1Format", "1") + Line("DeviceParams", "ImgF1Resolution", "150"), nullptr,
         [](const _DeviceParameters& p) {
             EXPECT_EQ(1u, p.ImagePropertiesFront1.Format);
             EXPECT_EQ(0u, p.ImagePropertiesFront1.Resolution);
         }},
        {"format 16 refused", Line("DeviceParams", "ImgR2Format", "16"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(0u, p.ImagePropertiesRear2.Format); }},
        {"reject symbol", Line("DeviceParams", "MicrRejectSymbol", "575"), nullptr, // low byte 63 '?'
         [](const _DeviceParameters& p) { EXPECT_EQ('?', p.cRejectSymbol); }},
        {"feeding mode 2 refused", Line("DeviceParams", "FeedingMode", "2"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(0u, p.nFeedingMode); }},
        {"print quality without AGP refused", Line("DeviceParams", "PrtEnable", "257"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(0u, p.bPrintEnable); }},
        {"printing taken", Line("DeviceParams", "PrtEnable", "1"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(1u, p.bPrintEnable); }},
        {"one document", Line("DeviceParams", "OneDoc", "1"), nullptr,
         [](const _DeviceParameters& p) { EXPECT_EQ(1u, p.bOneDoc); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.write(c.file);
        _DeviceParameters p = Zero();
        if (c.fill)
            c.fill(p);
        ASSERT_TRUE(device->loadDevParamsOverrides(&p));
        c.check(p);
    }
    // Through SetDeviceParameters the overridden record is the one checked and kept.
    config.write(Line("DeviceParams", "ImgF1Format", "1") + Line("DeviceParams", "ImgF1Resolution", "100") +
                 Line("DeviceParams", "ImgF1Comp", "5") + Line("DeviceParams", "ImgF1Clr", "256"));
    ASSERT_TRUE(device->setDeviceParameters(Zero()));
    _DeviceParameters kept;
    device->getDeviceParameters(&kept);
    EXPECT_EQ(1u, kept.ImagePropertiesFront1.Format);
    EXPECT_EQ(unsigned(AcqGrey), device->getAcquisitionColor(1));
    EXPECT_EQ(100u, device->getAcquisitionResolution(1));
}

TEST_F(DeviceParameters, ScannerAndMiscellaneousOverridesReachTheDevice) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS, "", 512, {1, 0, 1, 0, 1});
    config.write(Line("SorterParams", "FPEnable", "65537") + Line("Miscellaneous", "MaxDPM", "60") +
                 Line("Miscellaneous", "MaxPocket", "1") + Line("Miscellaneous", "HandDropDly", "1000") +
                 Line("Miscellaneous", "FeederLimit", "30") + Line("Miscellaneous", "ImgAdjBrightnessFront", "100") +
                 Line("Miscellaneous", "ImgAdjContrastFront", "150") +
                 Line("Miscellaneous", "ImgAdjBrightnessRear", "10") + Line("Miscellaneous", "DestPocket", "2") +
                 Line("Miscellaneous", "PrinterText", "PAID\\nTWICE") + Line("Miscellaneous", "PrinterBmpPos", "7"));
    device->setImageAdjustment(-3, -4, 0);
    ASSERT_TRUE(device->loadOverrides());
    EXPECT_TRUE(log.contains("SendSorterParameter(9,1)"));
    EXPECT_EQ(75u, device->getMaxDpm());
    EXPECT_EQ(1u, device->getMaxPocket());
    EXPECT_EQ(200u, device->getHandDropDly());
    EXPECT_EQ(30u, device->getFeederLimit());
    int contrast = 0, brightness = 0;
    device->getImageAdjustment(1, &contrast, &brightness);
    EXPECT_EQ(50, contrast);
    EXPECT_EQ(0, brightness);
    device->getImageAdjustment(0, &contrast, &brightness); // only one of the rear pair: unchanged
    EXPECT_EQ(-3, contrast);
    EXPECT_EQ(-4, brightness);
    EXPECT_EQ(2, device->getDestPocketOverride());
    const _po_param* text = device->getPrinterOverride(0);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("PrinterText", text->szName);
    EXPECT_EQ(1u, text->dwOverridden);
    EXPECT_STREQ("PAID\nTWICE", text->data.szValue);
    EXPECT_EQ(7u, device->getPrinterOverride(3)->data.dwValue);
    EXPECT_EQ(0u, device->getPrinterOverride(2)->dwOverridden);
    // A value far below the neutral one keeps its sign.
    config.write(Line("Miscellaneous", "ImgAdjBrightnessFront", "2147483700") +
                 Line("Miscellaneous", "ImgAdjContrastFront", "2147483648"));
    ASSERT_TRUE(device->loadOverrides());
    device->getImageAdjustment(1, &contrast, &brightness);
    EXPECT_EQ(INT_MIN, contrast);
    EXPECT_EQ(INT_MIN, brightness);
    // The next start of feeding reads the file afresh: the pocket override goes, the limits stay.
    config.write("");
    ASSERT_TRUE(device->loadOverrides());
    EXPECT_EQ(0, device->getDestPocketOverride());
    EXPECT_EQ(30u, device->getFeederLimit());
    EXPECT_EQ(0u, device->getPrinterOverride(0)->dwOverridden);
}

// Bytes of its stack that the call uses, run on a thread whose stack is painted beforehand.
size_t StackUsedBy(const std::function<void()>& call) {
    constexpr size_t kSize = 4u << 20;
    std::vector<unsigned char> stack(kSize, 0xA5);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), kSize);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* body) -> void* {
            (*static_cast<const std::function<void()>*>(body))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&call));
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return SIZE_MAX;
    pthread_join(thread, nullptr);
    size_t untouched = 0;
    while (untouched < kSize && stack[untouched] == 0xA5)
        ++untouched;
    return kSize - untouched;
}

// The passes read 154 keys into a table of about 80 KB; an application thread with a small stack
// (128 KiB is a common default) must still be able to change parameters and start feeding.
TEST_F(DeviceParameters, OverridePassesLeaveTheirTableOffTheCallersStack) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    config.write(Line("DeviceParams", "MicrFont", "8") + Line("Miscellaneous", "DestPocket", "2"));
    _DeviceParameters p = Zero();
    const size_t reload = StackUsedBy([&] { device->reloadConfiguration(); });
    const size_t parameters = StackUsedBy([&] { EXPECT_TRUE(device->loadDevParamsOverrides(&p)); });
    const size_t feeding = StackUsedBy([&] { EXPECT_TRUE(device->loadOverrides()); });
    EXPECT_EQ(8u, p.nMICRFont);
    EXPECT_EQ(2, device->getDestPocketOverride());
    // Both read the same file with the same reader as a configuration reload does.
    constexpr size_t kTable = sizeof(ParamsOverride);
    EXPECT_LT(parameters, reload + kTable / 2) << "reload " << reload;
    EXPECT_LT(feeding, reload + kTable / 2) << "reload " << reload;
}

TEST(ParamsOverrideTable, NamesGroupsAndIndexLimits) {
    tolvan::test::ConfigFile config(Line("DeviceParams", "Snp0mm", "3"));
    ParamsOverride overrides(kRoot);
    _po_param entry;
    struct {
        unsigned int index;
        const char* name;
        const char* group;
    } rows[] = {{0, "MicrEnable", "Overrides\\DeviceParams"},    {27, "Snp0Enable", "Overrides\\DeviceParams"},
                {36, "Snp0mm", "Overrides\\DeviceParams"},       {126, "Snp9mm", "Overrides\\DeviceParams"},
                {129, "FeedingMode", "Overrides\\DeviceParams"}, {130, "DFEnable", "Overrides\\SorterParams"},
                {139, "FPEnable", "Overrides\\SorterParams"},    {140, "MaxDPM", "Overrides\\Miscellaneous"},
                {153, "PrinterBmpPos", "Overrides\\Miscellaneous"}};
    for (const auto& r : rows) {
        ASSERT_EQ(0u, overrides.GetParam(r.index, &entry));
        EXPECT_STREQ(r.name, entry.szName);
        char* group = nullptr;
        ASSERT_EQ(0u, overrides.GetParamRegistryKey(r.index, &group));
        EXPECT_STREQ(r.group, group);
    }
    ASSERT_EQ(0u, overrides.GetParam(36, &entry));
    EXPECT_EQ(1u, entry.dwOverridden);
    EXPECT_EQ(3u, entry.data.dwValue);
    ASSERT_EQ(0u, overrides.GetParam(150, &entry));
    EXPECT_EQ(1u, entry.dwType);
    _po_paramData value = {};
    EXPECT_EQ(1u, overrides.GetParam(154, &entry));
    EXPECT_EQ(1u, overrides.SetParamValue(154, &value));
    EXPECT_EQ(2u, overrides.GetParam(0, nullptr));
    char** none = nullptr;
    EXPECT_EQ(2u, overrides.GetParamRegistryKey(0, none));
}

} // namespace
