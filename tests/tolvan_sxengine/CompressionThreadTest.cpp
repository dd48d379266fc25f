// The compression thread on a real thread and hub: native images in, snippets to the bridge and the
// side's images to the device, and one compression error per failed document.

#include "CompressionRun.h"

#include <filesystem>
#include <sys/stat.h>

using namespace SXEngine;
using tolvan::test::Eventually;
using tolvan::test::FakeDevice;

namespace {

class CompressionThreadRun : public sxtest::CompressionRun<> {
protected:
    void SetUp() override {
        CompressionRun::SetUp();
        bridge = hub.getTerminal(COMMHUB_BRIDGE);
    }

    CommHubTerminal* bridge = nullptr;
};

} // namespace

TEST_F(CompressionThreadRun, ASideGivesItsSnippetsAndBothRequestedImages) {
    images.frontSide.snippetsWanted = true;
    images.parameters.SnippetProperties[2].Enable = 1;
    images.parameters.SnippetProperties[2].Front = 1;
    images.parameters.SnippetProperties[2].Properties.Millimeters = 1;
    Start();
    Post(4, Native(4, 1));
    int code = 0;
    unsigned int id = 0;
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(bridge->readMessage(5000, &code, &id, &data, &size));
    EXPECT_EQ(5, code);
    EXPECT_EQ(4u, id);
    ASSERT_EQ(8, size);
    _ImagesStruct* set = nullptr;
    std::memcpy(&set, data, sizeof set);
    cmnFree(data);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(4u, set->DocNumber);
    EXPECT_GT(set->Images[2].BufferLen, 0u);
    cmnFreeSnippetBuffer(set);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage") == 2; }));
    const std::vector<std::string> calls = images.reads();
    // The cropped document: 500 x 373 trimmed to 496 x 368. G4 reports the size it coded, the JPEG
    // takes the source bitmap's.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "addCompImage 4 #1 496x368 data"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "addCompImage 4 #2 496x368 data"), calls.end());
    EXPECT_EQ(0u, device.count("reportException"));
    EXPECT_TRUE(Eventually([&] { return capture.contains("COMP End 2nd Front ID 4 ("); }));
}

TEST_F(CompressionThreadRun, AFailedCropIsOneCompressionErrorAndLaterImagesGoBackUnprocessed) {
    ASSERT_TRUE(thread->enableCompErrOnFile(1, "Errors"));
    std::filesystem::create_directories(home() / "Documents");
    Start();
    Post(8, Native(8, 1, false));
    ASSERT_TRUE(Eventually([&] { return device.count("reportException(309,8)") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(Eventually([&] { return capture.contains("COMP Cropping failed (Err=-7)"); }));
    EXPECT_EQ(1u, device.count("setImageError(8)"));
    EXPECT_EQ(1u, Count("completeCompressedImage 8 1"));
    // The error image keeps the folder's backslash in its name, owner-only.
    const auto file = home() / "Documents" / "Errors\\ErrCropFront000008.bmp";
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat st {};
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // The device now records the document as failed: its rear goes back without a second error.
    images.failedDoc = 8;
    Post(8, Native(8, 0));
    ASSERT_TRUE(Eventually([&] { return Count("completeCompressedImage 8 0") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(1u, device.count("reportException(309,8)"));
    EXPECT_EQ(0u, Count("addCompImage"));
}

TEST_F(CompressionThreadRun, MissingDescriptorAndRefusedImages) {
    Start();
    _IMG_BUFF_DESC* none = nullptr;
    ASSERT_TRUE(hub.sendMessage(COMMHUB_COMPRESSION, COMPRESSION_IMAGE_EVENT, 3, &none, sizeof none));
    ASSERT_TRUE(Eventually([&] { return device.count("reportException(309,3)") == 1; }));
    ASSERT_TRUE(Eventually([&] { return device.count("completeSnippets(3,") == 2; }));

    // An image the device does not take: one error, the file freed (ASan), the buffer back.
    images.refuseImages = true;
    Post(6, Native(6, 0));
    ASSERT_TRUE(Eventually([&] { return device.count("reportException(309,6)") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(1u, Count("addCompImage 6 #1"));
}

TEST_F(CompressionThreadRun, FrankedFrontImagesWaitForTheSecondPass) {
    images.frontSide.formatWord[1] = 2 | 0x10000;
    Start();
    images.frontCount = 1;
    Post(10, Native(10, 1));
    ASSERT_TRUE(Eventually([&] { return capture.contains("COMP End 1st Front ID 10"); }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(1u, Count("addCompImage 10 #1"));
    EXPECT_EQ(0u, Count("addCompImage 10 #2"));
    images.frontCount = 2;
    Post(10, Native(10, 1));
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 10 #2") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(1u, Count("addCompImage 10 #1"));
}

TEST(CompressionErrorFolder, KeepsATrailingBackslashAndRefusesLongFolders) {
    ConfigurationData configuration;
    EventLog log(1, 3, "CMP");
    CommHub hub(&log);
    FakeDevice device;
    CompressionThread thread(&configuration, &log, &device, hub.getTerminal(COMMHUB_COMPRESSION));
    EXPECT_TRUE(thread.enableCompErrOnFile(1, std::string(246, 'a').c_str()));
    EXPECT_FALSE(thread.enableCompErrOnFile(1, std::string(247, 'b').c_str()));
    EXPECT_FALSE(thread.enableCompErrOnFile(1, nullptr));
    EXPECT_TRUE(thread.enableCompErrOnFile(0, nullptr));
}

TEST_F(CompressionThreadRun, AMicrOcrDocumentWithoutAnOcrEngineStillGetsItsCodeLineEvent) {
    images.parameters.nMICRFont = 3;
    images.micrOcr = 1;
    Start();
    Post(15, Native(15, 1));
    int code = 0;
    unsigned int id = 0;
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(bridge->readMessage(5000, &code, &id, &data, &size));
    EXPECT_EQ(3, code);
    EXPECT_EQ(15u, id);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0ul, images.micrOcr.load()) << "the request is cleared before the reading";
    EXPECT_EQ(1u, Count("completeMICR 15"));
    EXPECT_EQ(1u, Count("mergeMicrOcr 15 snippet")) << "the code-line snippet is offered before the line event";
    EXPECT_EQ(2u, Count("addCompImage 15"));
}

TEST_F(CompressionThreadRun, ADocumentTooNarrowOrTooLowForTheResolutionFailsLikeAFailedCrop) {
    ASSERT_TRUE(thread->enableCompErrOnFile(1, ""));
    Start();
    // At 200 dpi a document needs 400 columns and 320 rows; each of these is found but misses one.
    struct Case {
        unsigned int docId;
        int lastColumn, lastRow;
    } cases[] = {{21, 349, 380}, {22, 549, 300}};
    for (const Case& k : cases) {
        _IMG_BUFF_DESC* d = Native(k.docId, 1);
        unsigned char* pixels = d->buffer + 1064;
        for (int r = 0; r < 400; ++r)
            for (int c = 0; c < 600; ++c)
                if (c > k.lastColumn || r > k.lastRow)
                    pixels[r * 600 + c] = 21;
        Post(k.docId, d);
        ASSERT_TRUE(Eventually([&] { return device.count("reportException(309," + std::to_string(k.docId) + ")") == 1; }))
            << k.docId;
        ASSERT_TRUE(Idle());
        char name[32];
        std::snprintf(name, sizeof name, "ErrCropFront%06u.bmp", k.docId);
        EXPECT_TRUE(std::filesystem::exists(home() / "Documents" / name)) << name;
    }
    EXPECT_EQ(2u, capture.count("COMP Cropping failed (Err=0)"));
    EXPECT_EQ(0u, Count("addCompImage"));
}

TEST_F(CompressionThreadRun, AHundredDpiImageWithoutACodedSizeTakesHalfTheSourceUnlessItWasReduced) {
    // True colour keeps its source at the acquisition resolution: the descriptor halves it. A grey
    // side's source is already the reduced bitmap: the descriptor takes it as it is.
    struct Case {
        unsigned int docId, colour, format;
    } cases[] = {{31, 6, 11}, {32, 1, 2}};
    for (const Case& k : cases) {
        images.frontSide.acquisitionColour = k.colour;
        images.frontSide.formatWord[0] = k.format;
        images.frontSide.formatWord[1] = 0;
        images.frontSide.resolution[0] = 100;
        images.frontSide.threshold[0] = 80;
        if (!started)
            Start();
        Post(k.docId, Native(k.docId, 1));
        ASSERT_TRUE(Eventually([&] { return Count("addCompImage " + std::to_string(k.docId)) == 1; })) << k.docId;
        ASSERT_TRUE(Idle());
    }
    const std::vector<std::string> calls = images.reads();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "addCompImage 31 #1 248x184 data"), calls.end());
    // The library's halving of 496 x 368.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "addCompImage 32 #1 248x184 data"), calls.end());
    EXPECT_EQ(0u, device.count("reportException"));
}
