// A document's compressed images taken into its record and handed to the application: single images,
// the multi-page file rebuilt from the kept pages, and sets whose buffers belong to the receiver.

#include "DeviceFixture.h"
#include "ImagingOracles.h"
#include "cmn.h"

#include <cstring>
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
        _DeviceParameters p{};
        p.ImagePropertiesFront1 = {front.format, front.paging, 200, 256, front.format == 2 ? 50u : 5u};
        p.ImagePropertiesRear1 = {rear.format, rear.paging, 200, 256, rear.format == 2 ? 50u : 5u};
        p.ImagePropertiesRear2 = {1, 0, 200, 256, 5};
        ASSERT_TRUE(device->setDeviceParameters(p));
        device->setDocProcessing();
    }
    // `claimed`, when not 0, is the size the descriptor gives in place of the data's own.
    bool Add(unsigned int doc, bool front, const std::vector<unsigned char>& data, unsigned int width,
             unsigned int claimed = 0) {
        _IMG_BUFF_DESC d{};
        d.docId = doc;
        d.front = front ? 1 : 0;
        d.imageNumber = 1;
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
