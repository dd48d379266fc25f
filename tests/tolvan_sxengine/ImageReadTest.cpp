// Reading scanned sides into DIBs over the simulated Scryon X: the sensor's white-reference captures
// are read like images of a side.

#include "DeviceFixture.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace SXEngine;
using tolvan::usbtest::TheSim;

namespace {

constexpr unsigned int kDibCapacity = 12582912;

tagBITMAPINFOHEADER HeaderOf(const std::vector<uint8_t>& dib) {
    tagBITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    return h;
}

class ImageRead : public sxtest::SxDeviceTest {
protected:
    void Start(int model, uint8_t boardMajor = 10) {
        Attach(model, "IMG0000001");
        WriteE2Prom(16, {boardMajor});
        Connect("IMG0000001");
    }
    // A capture of the side lasting about ms milliseconds; its size in units of 16 lines.
    unsigned int Capture(unsigned long front, int ms) {
        EXPECT_TRUE(device->captureSideImage(front, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        EXPECT_TRUE(device->captureSideImage(front, 0));
        unsigned int size = 0;
        EXPECT_TRUE(device->readImageSize(front ? 1 : 2, &size, 0));
        return size;
    }
    // A capture of about `ms` whose size lands within [low, high] units: on a loaded machine the
    // stop can come late, so the capture is taken again (it replaces the last) until it fits.
    unsigned int CaptureWithin(unsigned long front, int ms, unsigned int low, unsigned int high) {
        unsigned int size = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            size = Capture(front, ms);
            if (size >= low && size <= high)
                break;
        }
        return size;
    }
    // Bytes asked for by the bulk reads of one selector's pipe (request 39, wIndex blocks of 8 KiB).
    std::vector<unsigned int> BulkRequests() {
        std::vector<unsigned int> blocks;
        for (const ScryonXSimRequest& r : Requests(39))
            blocks.push_back(unsigned(r.setup[4] | r.setup[5] << 8));
        return blocks;
    }
    std::vector<uint8_t> dib = std::vector<uint8_t>(kDibCapacity);
};

} // namespace

TEST(ImageReadGeometry, LineWidthsAndRequestedLinesPerModelAndResolution) {
    struct Case {
        bool plus;
        unsigned int resolution, size, width, lines;
    } cases[] = {
        {false, 200, 75, 852, 1200}, {false, 100, 75, 426, 600}, {true, 100, 75, 426, 400},
        {true, 200, 75, 852, 800},   {true, 300, 75, 1280, 1200}, {true, 200, 1, 852, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.width, SorterDevice::nativeLineWidth(c.resolution)) << c.resolution;
        EXPECT_EQ(c.lines, SorterDevice::requestedLineCount(c.plus, c.resolution, c.size))
            << c.plus << " " << c.resolution << " " << c.size;
    }
    unsigned char palette[1024];
    SorterDevice::fillBitmapPalette(palette, 8);
    EXPECT_EQ(0x80, palette[4 * 0x80 + 1]);
    EXPECT_EQ(0, palette[4 * 0x80 + 3]);
    SorterDevice::fillBitmapPalette(palette, 1);
    EXPECT_EQ(0, palette[0]);
    EXPECT_EQ(255, palette[4]);
}

TEST_F(ImageRead, RotationMirrorsTheFrontAndMendsDefectivePixels) {
    struct Case {
        const char* name;
        int model;
        uint8_t major;
        unsigned int width; // line width: 852 is 200 dpi, 426 is 100 dpi
        std::vector<unsigned int> defective;
    } cases[] = {
        {"MSX board 10 at 200 dpi", SCRYONXSIM_MODEL_MSX, 10, 852, {89, 185, 281, 761}},
        {"MSX board 11 at 200 dpi", SCRYONXSIM_MODEL_MSX, 11, 852, {92, 188, 764}},
        {"MSX board 10 at 100 dpi", SCRYONXSIM_MODEL_MSX, 10, 426, {44, 92, 380}},
        {"MSX board 11 at 100 dpi", SCRYONXSIM_MODEL_MSX, 11, 426, {46, 94, 382}},
        {"Plus: none", SCRYONXSIM_MODEL_MSX_PLUS, 10, 1280, {}},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        Start(k.model, k.major);
        const unsigned int lines = 8;
        // Pixel i of line l: distinct on both sides of every defect, so a mended value shows.
        std::vector<uint8_t> native(size_t(lines) * k.width);
        for (unsigned int l = 0; l < lines; ++l)
            for (unsigned int i = 0; i < k.width; ++i)
                native[l * k.width + i] = uint8_t((i * 3 + l * 5) & 0xFF);
        for (unsigned long front : {1ul, 0ul}) {
            std::vector<uint8_t> out(size_t(lines) * k.width);
            device->rotateNativeImage(front, native.data(), out.data(), 8, k.width, lines);
            for (unsigned int l = 0; l < lines; ++l) {
                const unsigned int column = front ? lines - 1 - l : l;
                for (unsigned int i = 0; i < k.width; ++i) {
                    const bool bad = std::find(k.defective.begin(), k.defective.end(), i) != k.defective.end();
                    const uint8_t* line = &native[l * k.width];
                    const uint8_t expected = bad ? uint8_t((line[i - 1] + line[i + 1]) / 2) : line[i];
                    if (bad || i % 97 == 0) {
                        ASSERT_EQ(expected, out[i * lines + column]) << k.name << " pixel " << i << " line " << l;
                    }
                }
            }
            // Every other position is the scanner's own value.
            unsigned int mended = 0;
            for (unsigned int i = 0; i < k.width; ++i)
                mended += out[i * lines + (front ? lines - 1 : 0)] != native[i] ? 1 : 0;
            EXPECT_LE(mended, k.width / 48 + 1) << k.name;
            if (k.defective.empty()) {
                EXPECT_EQ(0u, mended) << k.name;
            }
        }
    }
}

namespace {

// The rotation as first written, one pixel at a time: the faster one must give the same bytes.
void ReferenceRotation(bool front, const uint8_t* native, uint8_t* pixels, unsigned int width, unsigned int count,
                       unsigned int first, unsigned int step) {
    for (unsigned int l = 0; l < count; ++l) {
        const uint8_t* line = native + size_t(l) * width;
        const unsigned int column = front ? count - 1 - l : l;
        for (unsigned int i = 0; i < width; ++i)
            pixels[size_t(i) * count + column] = line[i];
        for (unsigned int p = first; p < width; p += step) {
            uint8_t value;
            if (p == 0)
                value = line[1];
            else if (p == width - 1)
                value = line[width - 2];
            else
                value = uint8_t((line[p - 1] + line[p + 1]) / 2);
            pixels[size_t(p) * count + column] = value;
            if (step == 0)
                break;
        }
    }
}

} // namespace

TEST_F(ImageRead, RotationGivesTheSameBytesAsThePixelByPixelOneForEverySizeRead) {
    struct Case {
        const char* name;
        int model;
        uint8_t major;
        unsigned int width, first, step;
    } cases[] = {
        {"MSX board 10 at 200 dpi", SCRYONXSIM_MODEL_MSX, 10, 852, 89, 96},
        {"MSX board 11 at 100 dpi", SCRYONXSIM_MODEL_MSX, 11, 426, 46, 48},
        {"Plus at 200 dpi", SCRYONXSIM_MODEL_MSX_PLUS, 10, 852, 1300, 0},
        {"Plus at 300 dpi", SCRYONXSIM_MODEL_MSX_PLUS, 10, 1280, 1300, 0},
    };
    // Line counts around the block sizes a transpose would use, and whole sides.
    const unsigned int counts[] = {1, 2, 3, 7, 8, 9, 31, 33, 63, 64, 65, 127, 129, 400, 1197, 1200, 2428};
    uint32_t seed = 12345;
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        Start(k.model, k.major);
        for (unsigned int count : counts) {
            std::vector<uint8_t> native(size_t(count) * k.width);
            for (uint8_t& b : native) {
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 16);
            }
            for (bool front : {true, false}) {
                // Filled beforehand so a position left unwritten shows.
                std::vector<uint8_t> expected(native.size(), 0xA5), out(native.size(), 0x5A);
                ReferenceRotation(front, native.data(), expected.data(), k.width, count, k.first, k.step);
                device->rotateNativeImage(front ? 1 : 0, native.data(), out.data(), 8, k.width, count);
                ASSERT_TRUE(expected == out) << k.name << " lines " << count << " front " << front;
            }
        }
    }
}

// Any line width and count, down to one pixel and one line: every pixel lands in its row and column,
// a defective position on a line's last pixel takes the one before it.
TEST_F(ImageRead, RotationOfAnyLineWidthGivesThePixelByPixelBytes) {
    struct Case {
        const char* name;
        int model;
        unsigned int first, step;
    } cases[] = {
        {"MSX board 10", SCRYONXSIM_MODEL_MSX, 89, 96},
        {"Plus", SCRYONXSIM_MODEL_MSX_PLUS, 1300, 0},
    };
    std::vector<unsigned int> widths;
    for (unsigned int w = 1; w <= 17; ++w)
        widths.push_back(w);
    // 89 and 185 the last pixel, 91 the one past a defect, and a long odd line.
    for (unsigned int w : {89u, 90u, 91u, 186u, 2001u})
        widths.push_back(w);
    uint32_t seed = 99;
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        Start(k.model);
        for (unsigned int width : widths)
            for (unsigned int count : {1u, 2u, 3u, 17u}) {
                std::vector<uint8_t> native(size_t(count) * width);
                for (uint8_t& b : native) {
                    seed = seed * 1103515245u + 12345u;
                    b = uint8_t(seed >> 16);
                }
                for (bool front : {true, false}) {
                    std::vector<uint8_t> expected(native.size(), 0xA5), out(native.size(), 0x5A);
                    ReferenceRotation(front, native.data(), expected.data(), width, count, k.first, k.step);
                    device->rotateNativeImage(front ? 1 : 0, native.data(), out.data(), 8, width, count);
                    ASSERT_TRUE(expected == out) << k.name << " width " << width << " lines " << count << " front " << front;
                }
            }
    }
}

TEST_F(ImageRead, GreyReadAsksForTheAnnouncedLinesAndRotatesThem) {
    Start(SCRYONXSIM_MODEL_MSX);
    const unsigned int size = Capture(1, 400);
    ASSERT_GT(size, 10u);
    ClearRequests();
    log.clear();
    ASSERT_TRUE(device->readDibImageBuffer(1, dib.data(), 0));
    // 852 x 16 x size bytes asked for, in whole blocks of 8 KiB on the bulk pipe.
    const unsigned int asked = 852 * 16 * size;
    const std::vector<unsigned int> blocks = BulkRequests();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(asked / 8192, blocks[0]);
    const unsigned int read = (asked / 8192) * 8192;
    const unsigned int lines = ((read / 852 + 3) & ~3u) - 8;
    const tagBITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(int(lines), h.biWidth);
    EXPECT_EQ(852, h.biHeight);
    EXPECT_EQ(7874, h.biXPelsPerMeter);
    EXPECT_EQ(852u * lines, h.biSizeImage);
    EXPECT_EQ(8, h.biBitCount);
    EXPECT_EQ(0x40, dib[40 + 4 * 0x40]);
    // The sensor reads pixel 89 as 0; the DIB row holds the mean of its neighbours.
    const uint8_t* pixels = dib.data() + 1064;
    const unsigned int column = lines / 2;
    EXPECT_NE(0, pixels[89 * lines + column]);
    EXPECT_EQ((pixels[88 * lines + column] + pixels[90 * lines + column]) / 2, pixels[89 * lines + column]);
    EXPECT_TRUE(log.contains("TRASF Image size " + std::to_string(size)));
    EXPECT_EQ(1u, log.count("TRASF Img Rotate in"));
}

TEST_F(ImageRead, GreyReadRefusals) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    // Nothing acquired: size 0.
    EXPECT_FALSE(device->readDibImageBuffer(1, dib.data(), 1));
    EXPECT_TRUE(log.contains("ReadImageSize failed (1,1,0)"));
    // An announcement larger than the DIB it goes into is refused before anything is read.
    const unsigned int size = Capture(0, 200);
    ASSERT_GT(size, 0u);
    ClearRequests();
    EXPECT_FALSE(device->readDibImageBuffer(2, dib.data(), 0, 1064 + 1280 * 16 * size - 1));
    EXPECT_TRUE(log.contains("TRASF Image too large"));
    EXPECT_TRUE(BulkRequests().empty());
    EXPECT_TRUE(device->readDibImageBuffer(2, dib.data(), 0));
    EXPECT_EQ(1280, HeaderOf(dib).biHeight);
}

// Two reads at once (a service tool's read while the transfer thread reads a side) stage their
// lines one after the other: each side's bitmap is the one it gives when read alone.
TEST_F(ImageRead, GreyReadsOfBothSidesAtOnceGiveTheBitmapsTheyGiveReadAlone) {
    Start(SCRYONXSIM_MODEL_MSX);
    // Rear lines half as wide as the front's, so that lines of one side in the other's image show.
    ASSERT_TRUE(device->sendDpiToDevice(200, 200, 100, 100));
    // Long enough for the simulator's largest capture: every capture the same size and content.
    auto captureBoth = [&] {
        Capture(1, 250);
        Capture(0, 250);
    };
    auto bitmap = [](const std::vector<uint8_t>& dib) {
        const tagBITMAPINFOHEADER h = HeaderOf(dib);
        return std::vector<uint8_t>(dib.begin(), dib.begin() + 1064 + size_t(h.biWidth) * size_t(h.biHeight));
    };
    std::vector<uint8_t> rearDib(kDibCapacity);
    captureBoth();
    ASSERT_TRUE(device->readDibImageBuffer(1, dib.data(), 0));
    ASSERT_TRUE(device->readDibImageBuffer(2, rearDib.data(), 0));
    const std::vector<uint8_t> front = bitmap(dib), rear = bitmap(rearDib);
    ASSERT_EQ(852, HeaderOf(dib).biHeight);
    ASSERT_EQ(426, HeaderOf(rearDib).biHeight);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        captureBoth();
        std::fill(dib.begin(), dib.end(), 0);
        std::fill(rearDib.begin(), rearDib.end(), 0);
        bool frontRead = false, rearRead = false;
        std::thread other([&] { rearRead = device->readDibImageBuffer(2, rearDib.data(), 0); });
        frontRead = device->readDibImageBuffer(1, dib.data(), 0);
        other.join();
        ASSERT_TRUE(frontRead);
        ASSERT_TRUE(rearRead);
        EXPECT_TRUE(front == bitmap(dib)) << "the front bitmap holds lines it did not read";
        EXPECT_TRUE(rear == bitmap(rearDib)) << "the rear bitmap holds lines it did not read";
    }
}

TEST_F(ImageRead, TrueColourSlicesReadAnImageThatStoppedGrowing) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    // The simulator's time runs 20 times faster: 40 ms give about 800 lines, 50 units.
    const unsigned int size = CaptureWithin(1, 40, 1, 100);
    ASSERT_GT(size, 0u);
    ASSERT_LE(size, 100u) << "below the slice size: read once the size stays the same";
    ClearRequests();
    log.clear();
    ASSERT_TRUE(device->readTrueColorDIB(1, dib.data()));
    const unsigned int asked = 1280 * 16 * size;
    const unsigned int read = (asked / 8192) * 8192;
    const tagBITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(int(((read / 1280 + 3) & ~3u) - 8), h.biWidth);
    EXPECT_EQ(1280, h.biHeight);
    EXPECT_TRUE(log.contains("TRASF Last slice detected"));
    // One slice, the last: flag 32 clear, flag 16 clear (nothing read before).
    const std::vector<ScryonXSimRequest> reads = Requests(39);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(1, reads[0].setup[2]);
}

TEST_F(ImageRead, TrueColourBothSidesDropThirtyTwoLines) {
    Start(SCRYONXSIM_MODEL_MSX);
    // Both below the MSX's two-side slice size of 25 units (400 lines, 20 ms of real time), and
    // above the 32 dropped lines once the reads are cut to whole 8 KiB blocks (3 units).
    const unsigned int front = CaptureWithin(1, 4, 3, 25);
    const unsigned int rear = CaptureWithin(0, 6, 3, 25);
    ASSERT_GE(front, 3u);
    ASSERT_GE(rear, 3u);
    ASSERT_LE(front, 25u);
    ASSERT_LE(rear, 25u);
    std::vector<uint8_t> rearDib(kDibCapacity);
    log.clear();
    ASSERT_TRUE(device->readTrueColorDIBFR(dib.data(), rearDib.data()));
    auto lines = [](unsigned int size) { return int((((852 * 16 * size / 8192) * 8192 / 852 + 3) & ~3u) - 32); };
    EXPECT_EQ(lines(front), HeaderOf(dib).biWidth);
    EXPECT_EQ(lines(rear), HeaderOf(rearDib).biWidth);
    EXPECT_EQ(852, HeaderOf(dib).biHeight);
    EXPECT_EQ(852, HeaderOf(rearDib).biHeight);
    EXPECT_TRUE(log.contains("Slice 25 Poll 10"));
    EXPECT_TRUE(log.contains("TRASF Complete (1,"));
    EXPECT_TRUE(log.contains("TRASF FRONT Last Img slice ("));
    EXPECT_TRUE(log.contains("TRASF REAR Last Img slice ("));
}

TEST_F(ImageRead, TrueColourFailsWhenNothingIsEverAnnounced) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    // Ten seconds of the test time scale.
    EXPECT_FALSE(device->readTrueColorDIB(0, dib.data()));
    EXPECT_TRUE(log.contains("TRASF Image size not growing"));
    EXPECT_FALSE(device->readTrueColorDIBFR(dib.data(), dib.data() + 6000000));
    // The rear is looked at first, yet on a loaded machine the front's limit can pass in between.
    EXPECT_TRUE(log.contains("TRASF REAR Image size not growing") || log.contains("TRASF FRONT Image size not growing"));
}

// A size that keeps changing without growing (captures of a side taken one after the other, each
// replacing the last) is no growth: the slice reads give up within their bound instead of polling
// for as long as the changes go on (here 20 seconds). In the two-side read the rear decides; its
// front holds a size that stays.
TEST_F(ImageRead, TrueColourSizeThatChangesWithoutGrowingEndsTheReadWithinItsBound) {
    for (bool bothSides : {false, true}) {
        SCOPED_TRACE(bothSides ? "both sides, the rear changing" : "one side");
        TearDown();
        SetUp();
        Start(SCRYONXSIM_MODEL_MSX_PLUS);
        if (bothSides) {
            ASSERT_GT(CaptureWithin(1, 2, 1, 10), 0u);
        }
        const unsigned long changing = bothSides ? 0 : 1;
        std::atomic<bool> stop{false};
        const auto changesEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::thread captures([&] {
            for (int k = 0; !stop.load() && std::chrono::steady_clock::now() < changesEnd; ++k) {
                device->captureSideImage(changing, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(k % 2 == 0 ? 1 : 3));
                device->captureSideImage(changing, 0);
            }
        });
        std::vector<uint8_t> rearDib(bothSides ? kDibCapacity : 0);
        const auto started = std::chrono::steady_clock::now();
        const bool read = bothSides ? device->readTrueColorDIBFR(dib.data(), rearDib.data())
                                    : device->readTrueColorDIB(1, dib.data());
        const auto took = std::chrono::steady_clock::now() - started;
        stop.store(true);
        captures.join();
        EXPECT_LT(took, std::chrono::seconds(10)) << "the read lasted as long as the size kept changing";
        // A loaded machine may hold the captures back long enough for the size to stay: then the
        // read takes it as the last slice, and a capture cut that short is refused as too short.
        if (read) {
            EXPECT_TRUE(log.contains("Last slice detected"));
        } else {
            EXPECT_TRUE(log.contains("Image size not growing") ||
                        (log.contains("Last slice detected") && log.contains("TRASF Image too short")));
        }
    }
}

TEST_F(ImageRead, CompressionSideFollowsTheKeptParameters) {
    Start(SCRYONXSIM_MODEL_MSX);
    device->setImageAdjustment(10, -20, 0);
    CompressionSide rear, front;
    ASSERT_TRUE(device->getCompressionSide(0, &rear));
    ASSERT_TRUE(device->getCompressionSide(1, &front));
    _DeviceParameters kept;
    device->getDeviceParameters(&kept);
    EXPECT_EQ(kept.ImagePropertiesRear1.Format, rear.formatWord[0]);
    EXPECT_EQ(kept.ImagePropertiesFront2.Resolution, front.resolution[1]);
    EXPECT_EQ(200u, rear.acquisitionResolution) << "the MSX acquires at 200 dpi";
    EXPECT_EQ(device->getAcquisitionColor(1), front.acquisitionColour);
    EXPECT_EQ(10, rear.contrast);
    EXPECT_EQ(-20, rear.brightness);
    EXPECT_EQ(0, front.contrast);
    EXPECT_FALSE(front.snippetsWanted);
}

// Grey images wait for the host in the order their ids were handed out: a host that has taken the
// next document's id before reading the last image still reads each document's own, and an image
// it gave up (too large for its buffer) is not read in place of the next one.
TEST_F(ImageRead, GreyImagesAreReadInTheOrderTheirIdsWereHandedOut) {
    Start(SCRYONXSIM_MODEL_MSX_PLUS);
    const uint32_t lengths[3] = {100, 200, 150};
    for (uint32_t length : lengths) {
        ScryonXSimDocument d;
        TheSim().DefaultDocument(&d);
        d.lengthMm = length;
        ASSERT_EQ(1, TheSim().AddDocument(m_Scanner, &d));
    }
    // Each document is fed with its front image asked for, and its id taken once the image is ready.
    for (unsigned int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(device->feedDocument(id, 0x4, 1, 0, 0, 0, 0x4, 1));
        unsigned int ready = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ready == 0 && std::chrono::steady_clock::now() < end) {
            ASSERT_TRUE(device->getDataID(1, &ready, nullptr));
            if (ready == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(id, ready);
    }
    ASSERT_TRUE(device->readDibImageBuffer(1, dib.data(), 0));
    const int first = HeaderOf(dib).biWidth;
    ASSERT_FALSE(device->readDibImageBuffer(1, dib.data(), 0, 1064 + 8192));
    EXPECT_TRUE(log.contains("TRASF Image too large"));
    ASSERT_TRUE(device->readDibImageBuffer(1, dib.data(), 0));
    const int third = HeaderOf(dib).biWidth;
    // Lines along a document: its length and 5 mm of track on either side, 110 and 160 mm.
    ASSERT_GT(first, 0);
    EXPECT_NEAR(160.0 / 110.0, double(third) / first, 0.05) << first << " " << third;
}
