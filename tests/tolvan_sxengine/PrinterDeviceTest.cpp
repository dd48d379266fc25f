// The device object's printer, franking, AGP warming and virtual endorsement list, in-process over the
// simulated Scryon X, without the feeding: the bridge's delivery is played by a probe.

#include "DeviceFixture.h"
#include "FontEnumerator.h"
#include "FpgaUtils.h"
#include "InkjetHeads.h"
#include "cmn_gui.h"
#include "virtualendorsement.h"

#include <dlfcn.h>

#include <cstring>

using namespace SXEngine;
using sxtest::SxDeviceTest;

namespace {

constexpr uint32_t kBases[5] = {208, 288, 336, 384, 432};

template <typename F> F SimEntry(const char* name) {
    return reinterpret_cast<F>(dlsym(tolvan::usbtest::TheSim().library, name));
}

class PrinterDevice : public SxDeviceTest {
protected:
    struct Scanner {
        int model = SCRYONXSIM_MODEL_MSX_PLUS;
        uint8_t printerType = 1;
        bool agp = false;
        bool franking = false;
        bool reversible = false;
    };
    void Start(const Scanner& s, const std::string& settings = "") {
        ScryonXSimConfig c;
        tolvan::usbtest::TheSim().DefaultConfig(&c);
        c.model = s.model;
        c.printerType = s.printerType;
        std::snprintf(c.serial, sizeof c.serial, "%s", "4000000001");
        uint32_t id = 0;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().Attach(&c, &id));
        m_Scanner = id;
        for (uint32_t r = 0; r < 5; ++r) {
            std::vector<uint8_t> bytes(33, uint8_t(20 + r));
            ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(id, kBases[r], bytes.data(), 33));
        }
        if (s.agp) {
            // The flash says so, under a CRC that still holds.
            std::vector<uint8_t> flash(CFpgaUtils::kFlashSize);
            ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadFlash(id, 0, flash.data(), uint32_t(flash.size())));
            CFpgaUtils image(nullptr);
            image.SetPrinterType(170, flash.data());
            image.SetCRC32(flash.data());
            auto write = SimEntry<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>("ScryonXSim_WriteFlash");
            ASSERT_NE(nullptr, write);
            ASSERT_EQ(1, write(id, 0, flash.data(), uint32_t(flash.size())));
        }
        if (s.reversible)
            WriteE2Prom(18, {1});
        if (s.franking)
            WriteE2Prom(72, {1, 50, 0, 0xFF, 0xFF, 7});
        log.clear();
        Connect("4000000001", settings);
        device->setMainThreadWait(2000);
    }
    // Parameters with the print-enable word; then OnLine, as after ChangeParameters.
    void OnLine(unsigned long long printEnable) {
        _DeviceParameters p;
        std::memset(&p, 0, sizeof p);
        p.bPrintEnable = printEnable;
        if (printEnable & 0x1000000u)
            p.ImagePropertiesRear1 = _ImageProperties{1, 0, 200, 256, 5};
        ASSERT_TRUE(device->setDeviceParameters(p));
        device->setDeviceState(DeviceOnLine);
    }
    void Delivering(unsigned int docId, int event) {
        device->setBridgeDeliveryProbe([docId, event](unsigned int* d, int* e) {
            *d = docId;
            *e = event;
        });
    }
    struct Block {
        std::vector<uint8_t> header, data;
    };
    std::vector<Block> Blocks() {
        uint32_t count = 0;
        tolvan::usbtest::TheSim().GetDataBlockCount(m_Scanner, &count);
        std::vector<Block> blocks;
        for (uint32_t i = 0; i < count; ++i) {
            Block b;
            b.header.resize(64);
            b.data.resize(300000);
            uint32_t headerLength = 0, length = 0, doc = 0;
            tolvan::usbtest::TheSim().GetDataBlock(m_Scanner, i, b.header.data(), &headerLength, b.data.data(),
                                                   uint32_t(b.data.size()), &length, &doc);
            b.header.resize(headerLength);
            b.data.resize(length);
            blocks.push_back(b);
        }
        return blocks;
    }
    static uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
        return uint32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24);
    }
    bool Drawing() const { return cmnWxDrawingAvailable() != 0; }
};

TEST_F(PrinterDevice, PrinterDataIsRenderedQueuedAndSentAndASecondCallBeforeFeedingIsRefused) {
    if (!Drawing())
        GTEST_SKIP() << "needs a display";
    Start({});
    OnLine(1);
    char text[] = "PAID 42";
    ASSERT_TRUE(device->sendPrinterDataDotrix(0, nullptr, text, 5, nullptr, 0, 0));
    EXPECT_TRUE(device->isPrinterDataReady());
    EXPECT_TRUE(log.contains("PRINTER ID 1 Data Add")) << "the id the next fed document gets";
    EXPECT_TRUE(log.contains("PRINTER Format Dly"));
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 5, nullptr, 0, 0));
    EXPECT_TRUE(log.contains("PRINTER data already sent (1)"));
    EXPECT_EQ(321u, device->getLastError());
    EXPECT_FALSE(device->isPrinterDataReady()) << "the slot was emptied";
    ASSERT_TRUE(device->sendPrinterDataDotrix(0, nullptr, text, 5, nullptr, 0, 0));
    ASSERT_TRUE(device->sendQueuedPrinterData(0));
    auto blocks = Blocks();
    ASSERT_EQ(1u, blocks.size());
    const Block& b = blocks[0];
    ASSERT_EQ(15u, b.header.size()) << "no document id without Dotrix printing";
    EXPECT_EQ(4096u / 512u, unsigned(b.header[0] | b.header[1] << 8)) << "the HP 96 buffer without an AGP endorser";
    EXPECT_EQ(4096u, b.data.size());
    unsigned setBits = 0;
    for (auto byte : b.data)
        setBits += unsigned(__builtin_popcount(byte));
    EXPECT_GT(setBits, 0u);
    EXPECT_EQ(setBits, Le32(b.header, 3)) << "the drop count rides in the print-width word";
    EXPECT_EQ(5u, Le32(b.header, 11)) << "the print offset";
    EXPECT_GT(Le32(b.header, 7), 5u) << "print end = length + offset";
}

TEST_F(PrinterDevice, RendererHeadKindFollowsTheEndorserAndBitmapRowsTheAgpLines) {
    if (!Drawing())
        GTEST_SKIP() << "needs a display";
    Start({SCRYONXSIM_MODEL_MSX_PLUS, 1, true});
    ASSERT_TRUE(device->getEquipment().bAgpEndorser);
    EXPECT_EQ(100u, device->getPrinterBitmapRows());
    OnLine(1);
    char text[] = "AGP";
    // Nozzle mode 2 (quality 0) leaves the job's selected nozzle of each row dark: 0, then 1.
    for (unsigned job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        size_t before = Blocks().size();
        ASSERT_TRUE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
        ASSERT_TRUE(device->sendQueuedPrinterData(0));
        auto blocks = Blocks();
        ASSERT_EQ(before + 1, blocks.size());
        const Block& b = blocks.back();
        EXPECT_EQ(159104u / 512u + 1, unsigned(b.header[0] | b.header[1] << 8))
            << "the last part block is padded, not dropped";
        unsigned fired = 0;
        for (size_t c = 0; c < 3616; ++c)
            for (unsigned w = 0; w < 22; ++w) {
                unsigned word = b.data[c * 44 + w * 2] | b.data[c * 44 + w * 2 + 1] << 8;
                for (unsigned bit = 0; bit < 16; ++bit) {
                    if (!(word & (1u << bit)))
                        continue;
                    ASSERT_LT(bit, 14u);
                    int nozzle = -1;
                    for (int n = 0; n < 300; ++n)
                        if (HeadNozzles[n][0] == w + 1 && HeadNozzles[n][1] == bit + 1)
                            nozzle = n;
                    ASSERT_GE(nozzle, 0);
                    ASSERT_NE(job, unsigned(nozzle % 3)) << "column " << c;
                    ++fired;
                }
            }
        EXPECT_GT(fired, 0u);
        EXPECT_EQ(fired, Le32(b.header, 3));
    }
}

TEST_F(PrinterDevice, PrinterDataOutsideItsMessagesOrWithVirtualEndorsementIsRefused) {
    Start({});
    OnLine(1);
    device->setDeviceState(DeviceFeeding);
    char text[] = "X";
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
    EXPECT_TRUE(log.contains("PRT Invalid Bridge Event (-1)"));
    Delivering(0, 2);
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
    EXPECT_TRUE(log.contains("PRT Invalid Bridge ID (0)"));
    Delivering(7, 2);
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
    EXPECT_TRUE(log.contains(Drawing() ? "PRINTER data sequence wrong" : "no display is available"))
        << "no data was requested for this document";
    device->setDeviceState(DeviceChangeParameters);
    OnLine(0x1000001);
    log.clear();
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
    EXPECT_TRUE(log.contains("PRINTER Invalid call. Virtual endorsement is enabled (1)"));
    EXPECT_EQ(321u, device->getLastError());
}

TEST_F(PrinterDevice, WithoutADisplayPrinterDataFailsWith321AndEndorsementsAreSkipped) {
    if (Drawing())
        GTEST_SKIP() << "runs without a display";
    Start({});
    OnLine(1);
    char text[] = "NO SCREEN";
    EXPECT_FALSE(device->sendPrinterDataDotrix(0, nullptr, text, 0, nullptr, 0, 0));
    EXPECT_EQ(321u, device->getLastError());
    EXPECT_TRUE(log.contains("-> ERROR  : DEVICE ID:1 SN:4000000001 PRINTER no display is available"));
    VirtualEndorsement ve(nullptr);
    char words[] = "ENDORSED";
    ENDORSEMENT_AREA_DATA d{1, 0, words, 0, nullptr};
    ASSERT_TRUE(ve.SetData(1, &d));
    std::vector<unsigned char> image(40 + 1024 + 1600 * 100, 77);
    image[14] = 8;
    auto before = image;
    EXPECT_FALSE(device->applyVirtualEndorsement(&ve, image.data()));
    EXPECT_TRUE(log.contains("applyVirtualEndorsement failed"));
    EXPECT_EQ(before, image);
}

TEST_F(PrinterDevice, CartridgeBytesGiveIdHeadAndCartridge) {
    Start({});
    auto setStatus = SimEntry<int (*)(uint32_t, const uint8_t*, uint32_t)>("ScryonXSim_SetPrinterStatus");
    ASSERT_NE(nullptr, setStatus);
    struct Row {
        std::vector<uint8_t> bytes;
        unsigned id;
        bool head, cartridge;
    } rows[] = {
        {{0, 0, 0, 0}, 0, false, false},
        {{0xFF, 0xFF, 0x3F, 0}, 0x3FFFFF, true, false},
        {{0x12, 0x34, 0x05, 0}, 0x053412, true, true},
        {{0, 0, 0x40, 0}, 0, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_EQ(1, setStatus(m_Scanner, r.bytes.data(), 4));
        ASSERT_TRUE(device->updatePrinterStatus());
        EXPECT_EQ(r.head, device->isAgpWarmingAvailable());
        unsigned long inserted = 9;
        unsigned int id = 9;
        device->setDeviceState(DeviceOnLine);
        ASSERT_TRUE(device->getCartridgeInfo(&inserted, &id));
        EXPECT_EQ(r.cartridge ? 1u : 0u, inserted);
        EXPECT_EQ(r.head && r.cartridge ? r.id : 0u, id);
        device->setDeviceState(DeviceOffLine);
        ASSERT_TRUE(device->getCartridgeInfo(&inserted, &id));
        EXPECT_EQ(r.head ? r.id : 0u, id) << "OffLine tells the id without a cartridge";
    }
    EXPECT_FALSE(device->getCartridgeInfo(nullptr, nullptr));
    EXPECT_EQ(323u, device->getLastError());
}

TEST_F(PrinterDevice, PurgeFiresTheHeadsOnlyWithTheAgpEndorser) {
    Start({SCRYONXSIM_MODEL_MSX_PLUS, 1, true});
    ASSERT_TRUE(device->getEquipment().bAgpEndorser);
    unsigned int height = 0;
    ASSERT_TRUE(device->getFeature(16, &height, 4));
    EXPECT_EQ(100u, height) << "the print height of the HP 51645 head";
    ClearRequests();
    size_t before = Blocks().size();
    ASSERT_TRUE(device->purgePrinter(2));
    auto firings = Requests(41);
    ASSERT_EQ(400u, firings.size());
    EXPECT_EQ(1, firings[0].data[0]);
    EXPECT_EQ(0, firings[1].data[0]);
    auto blocks = Blocks();
    ASSERT_EQ(before + 2, blocks.size());
    EXPECT_EQ(200u * 300u, Le32(blocks[before].header, 3));
    EXPECT_EQ(0u, Le32(blocks[before + 1].header, 3));
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ(0xFF, blocks[before].data[i]);
    EXPECT_EQ(0, blocks[before].data[44]);
    ClearRequests();
    ASSERT_TRUE(device->purgePrinter(1));
    EXPECT_EQ(30u, Requests(41).size());
    ClearRequests();
    ASSERT_TRUE(device->purgePrinter(7));
    EXPECT_EQ(2u, Requests(41).size());
}

TEST_F(PrinterDevice, PurgeWithoutTheEndorserSendsNothing) {
    Start({});
    unsigned int height = 0;
    ASSERT_TRUE(device->getFeature(16, &height, 4));
    EXPECT_EQ(12u, height) << "the print height of the HP 96 head";
    ClearRequests();
    EXPECT_TRUE(device->purgePrinter(2));
    EXPECT_TRUE(Requests(41).empty());
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(PrinterDevice, RawInkjetDataGoesInWholeBlocksWithinItsLimit) {
    Start({});
    std::vector<unsigned char> data(153601, 0x11);
    struct Row {
        unsigned length;
        bool sent;
        unsigned blocks;
    } rows[] = {{600, true, 2}, {150000, true, 254}, {153601, false, 0}, {0, false, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.length);
        ClearRequests();
        EXPECT_EQ(r.sent, device->sendInkjetData(3, 1, data.data(), r.length));
        auto requests = Requests(40);
        ASSERT_EQ(r.sent ? 1u : 0u, requests.size());
        if (r.sent) {
            EXPECT_EQ(r.blocks, requests[0].data[0]);
            EXPECT_EQ(3, requests[0].data[1]);
            EXPECT_EQ(1, requests[0].data[2]);
        }
    }
    _prtdata empty{0, nullptr, 0, 0, 0, 0};
    EXPECT_FALSE(device->sendInkjetData(0, 0, &empty)) << "an empty record without virtual endorsement";
}

struct AgpCase {
    const char* name;
    uint8_t s, r;
    unsigned target;
    int sent; // -1: nothing sent
    const char* line;
};

class AgpWarming : public PrinterDevice, public ::testing::WithParamInterface<AgpCase> {};

TEST_P(AgpWarming, TargetFollowsTheHeadTemperature) {
    const AgpCase& c = GetParam();
    Start({}, "Software\\Tolvan\\ScryonApi\\SXEngine\\AGPWarmingTargetTemp=" + std::to_string(c.target) + "\n");
    auto set = SimEntry<int (*)(uint32_t, const uint8_t*, uint32_t)>("ScryonXSim_SetAgpTemperature");
    ASSERT_NE(nullptr, set);
    uint8_t bytes[4] = {c.s, c.r, 0, 0};
    ASSERT_EQ(1, set(m_Scanner, bytes, 4));
    ClearRequests();
    ASSERT_TRUE(device->agpWarmingTarget());
    EXPECT_TRUE(log.contains(std::string("PRINTER ") + c.line));
    std::vector<ScryonXSimRequest> writes;
    for (const auto& q : Requests(74))
        if ((q.setup[0] & 0x80) == 0)
            writes.push_back(q);
    if (c.sent < 0) {
        EXPECT_TRUE(writes.empty());
    } else {
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(c.sent, writes[0].data[0]);
    }
    ASSERT_FALSE(Requests(73).empty());
    EXPECT_EQ(0, Requests(73)[0].setup[2]) << "the heater is switched off first";
    ClearRequests();
    EXPECT_FALSE(device->enableAgpWarming(2));
    EXPECT_TRUE(log.contains("SorterDevice::enableAgpWarming: bad parameter"));
    EXPECT_TRUE(Requests(73).empty());
}

INSTANTIATE_TEST_SUITE_P(Heads, AgpWarming,
                         ::testing::Values(AgpCase{"Cool", 0x80, 0x33, 35, 129, "Temperature 31\xC2\xB0" "C, Target=0x0081 (0x80)"},
                                           AgpCase{"Warm", 0x80, 0x40, 35, 124, "Temperature 44\xC2\xB0" "C, Target=0x007c (0x80)"},
                                           AgpCase{"OutOfReach", 0xFF, 0x20, 45, -1, "Temperature 12\xC2\xB0" "C, Target=0x011b (0xff)"}),
                         [](const ::testing::TestParamInfo<AgpCase>& info) { return std::string(info.param.name); });

TEST_F(PrinterDevice, FrankingModeNeedsTheRoller) {
    Start({SCRYONXSIM_MODEL_MSX_PLUS, 1, false, false, false});
    EXPECT_FALSE(device->setFrankingMode(1, 0));
    EXPECT_TRUE(log.contains("SetFrankingMode failed. The franking roller is not present (0)"));
    EXPECT_EQ(323u, device->getLastError());
}

TEST_F(PrinterDevice, FrankingForTheRunAndPerDocument) {
    Start({SCRYONXSIM_MODEL_MSX_PLUS, 1, false, true, false});
    EXPECT_FALSE(device->setFrankingMode(1, 1));
    EXPECT_TRUE(log.contains("SetFrankingMode failed. The device is not reversible or in VLD mode (0)"));
    ASSERT_TRUE(device->setFrankingMode(1, 0));
    device->setDeviceState(DeviceOnLine);
    EXPECT_FALSE(device->setFranking(0, 0, 9, 0));
    EXPECT_TRUE(log.contains("SetFranking : Invalid position"));
    ASSERT_TRUE(device->setFranking(0, 1, 25 | (3u << 16), 0));
    unsigned pos, align, rot;
    device->getFrankingRunSetup(&pos, &align, &rot);
    EXPECT_EQ(25u, pos);
    EXPECT_EQ(1u, align);
    EXPECT_EQ(3u, rot);
    ASSERT_TRUE(device->sendFranking(0, 8, 1, 25, 150, 7, 3, 0));
    uint8_t block[13];
    ASSERT_EQ(1, tolvan::usbtest::TheSim().GetFranking(m_Scanner, block));
    const uint8_t expected[13] = {0, 8, 1, 25, 0, 150, 0, 3, 7, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, block, 13));
}

TEST_F(PrinterDevice, PerDocumentFrankingTakesOnlyTheSetItemOutputMessage) {
    Start({SCRYONXSIM_MODEL_MSX_PLUS, 1, false, true, true});
    ASSERT_TRUE(device->setFrankingMode(1, 1));
    std::map<unsigned, bool> requested;
    std::map<unsigned, unsigned> positions;
    device->setFrankingLookup([&](unsigned doc, bool* already, unsigned position, unsigned, unsigned) {
        if (doc > 100)
            return false;
        *already = requested[doc];
        if (!*already) {
            requested[doc] = true;
            positions[doc] = position;
        }
        return true;
    });
    device->setDeviceState(DeviceFeeding);
    Delivering(11, 2);
    EXPECT_FALSE(device->setFranking(0, 0, 30, 0));
    EXPECT_TRUE(log.contains("SetFranking invalid Bridge Event (2)"));
    _ITEM_DATA item{};
    ASSERT_TRUE(device->getFrankingList()->GetHead(&item));
    EXPECT_EQ(11u, item.id) << "queued all the same";
    device->resetFrankingRequests();
    Delivering(12, 7);
    ASSERT_TRUE(device->setFranking(0, 0, 30, 0));
    EXPECT_EQ(30u, positions[12]);
    EXPECT_FALSE(device->setFranking(12, 0, 40, 0)) << "a second franking for the document";
    EXPECT_EQ(30u, positions[12]);
    EXPECT_FALSE(device->setFranking(13, 0, 40, 0));
    EXPECT_TRUE(log.contains("SetFranking invalid Bridge ID 13"));
    device->resetFrankingRequests();
    Delivering(14, 7);
    EXPECT_EQ(1u, device->checkFrankingData(14));
    EXPECT_EQ(10u, positions[14]) << "the default franking";
    Delivering(200, 7);
    EXPECT_FALSE(device->setFranking(0, 0, 30, 0));
    EXPECT_TRUE(log.contains("Feeding OVERLOAD SetFranking ID 200"));
}

TEST_F(PrinterDevice, EndorsementAreasOfOneMessageMakeOneQueuedObject) {
    Start({});
    OnLine(0x1000001);
    device->setDeviceState(DeviceFeeding);
    Delivering(21, 2);
    device->setNextDocID(22);
    char first[] = "FIRST", second[] = "SECOND";
    ASSERT_TRUE(device->setVE(0, first, nullptr, 0));
    ASSERT_TRUE(device->setVE(1, second, nullptr, 0));
    EXPECT_EQ(2u, log.count("VE ID 22 Data in List")) << "the data are the next document's";
    EXPECT_EQ(nullptr, device->peekVirtualEndorsement());
    ASSERT_TRUE(device->addVEToTheQueue());
    VirtualEndorsement* ve = device->peekVirtualEndorsement();
    ASSERT_NE(nullptr, ve);
    EXPECT_STREQ("FIRST", ve->data(0).text);
    EXPECT_STREQ("SECOND", ve->data(1).text);
    EXPECT_FALSE(device->addVEToTheQueue()) << "one object for the message";
    EXPECT_TRUE(device->isPrinterDataReady());
    char bad[] = "/no/such.bmp";
    EXPECT_FALSE(device->setVE(2, nullptr, bad, 1));
    EXPECT_EQ(268u, device->getLastError()) << "data the object refuses fail the call";
    device->dropVirtualEndorsement();
    EXPECT_EQ(nullptr, device->peekVirtualEndorsement());
}

TEST_F(PrinterDevice, EndorsementCallsOutOfSequenceFailWith321) {
    Start({});
    OnLine(1);
    char text[] = "X";
    EXPECT_FALSE(device->setVE(0, text, nullptr, 0));
    EXPECT_TRUE(log.contains("VE Invalid call. It is non enabled (0)"));
    EXPECT_EQ(321u, device->getLastError());
    device->setDeviceState(DeviceChangeParameters);
    OnLine(0x1000001);
    device->setDeviceState(DeviceChangeParameters);
    EXPECT_FALSE(device->setVE(0, text, nullptr, 0));
    EXPECT_TRUE(log.contains("VE Invalid Bridge Event (-1)"));
}

TEST_F(PrinterDevice, ListResetDeletesEveryObjectAndTheSequenceResetEmptiesBoth) {
    Start({});
    LinkedList list;
    list.AddTail(_ITEM_DATA{0, new VirtualEndorsement(nullptr)});
    list.AddTail(_ITEM_DATA{0, new VirtualEndorsement(nullptr)});
    device->virtualEndorsementListReset(&list);
    EXPECT_EQ(2u, log.count("PRINTER Virtual endorsement list Item"));
    EXPECT_TRUE(list.IsEmpty());
    OnLine(0x1000001);
    char text[] = "Y";
    ASSERT_TRUE(device->setVE(0, text, nullptr, 0));
    device->resetPrinterSequence();
    EXPECT_TRUE(device->getVEPendingList()->IsEmpty());
    EXPECT_FALSE(device->isPrinterDataReady());
}

TEST_F(PrinterDevice, TemplatePropertiesGoThroughTheDevice) {
    Start({});
    uint32_t rotation = 1;
    ASSERT_TRUE(device->setVEProperty(2, VE_PROP_ROTATE, &rotation));
    uint32_t back = 0;
    ASSERT_TRUE(device->getVEProperty(2, VE_PROP_ROTATE, &back));
    EXPECT_EQ(1u, back);
    rotation = 4;
    EXPECT_FALSE(device->setVEProperty(2, VE_PROP_ROTATE, &rotation));
}

} // namespace

// Drawing needs the toolkit: started here when a display is named (under xvfb-run), as the engine
// does for a host that has none of its own.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    bool started = display != nullptr && *display != '\0' && cmnWxWidgetsStart() == 1;
    int result = RUN_ALL_TESTS();
    if (started)
        cmnWxWidgetsStop();
    return result;
}
