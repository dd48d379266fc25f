// The simulated MR-T4 in raw mode over the real transport: calibration scans answer the linear
// sensor model, documents come as 12-bit packed duplex rows of the sheets the track presents
// (this test unpacks them on its own), the head's record of the code line lies where the camera
// sees the line, a side is dropped once read, and a device out of raw mode refuses calibration.
#include "MRT4SimCommands.h"
#include "RawPages.h"
#include "Sensor.h"
#include "UsbTestSupport.h"

#include "MrlSynth/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr int kDpi = 300;
constexpr long kElements = 1950; // 6.5 inches at 300 dpi

// Two 12-bit samples from three bytes: low byte and low nibble, then high nibble and high byte.
std::vector<uint16_t> Unpack(const uint8_t* p, long count) {
    std::vector<uint16_t> out(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const uint8_t* b = p + i / 2 * 3;
        out[size_t(i)] = i % 2 == 0 ? uint16_t(b[0] | (b[1] & 0x0F) << 8) : uint16_t(b[1] >> 4 | b[2] << 4);
    }
    return out;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Side {
    uint32_t width = 0, height = 0, sync = 0, bits = 0, samples = 0;
    std::vector<uint8_t> data;
};

class RawSim : public ::testing::Test {
protected:
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    IMrlUSBLinux2* usb = nullptr;

    void Open(bool raw) {
        MRT4SimConfig config{};
        lib.defaultConfig(&config);
        config.raw = raw ? 1 : 0;
        lib.attach(&config);
        lib.clearFaults();
        ASSERT_EQ(lib.create2(&usb), 0);
        ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
    }
    void TearDown() override {
        if (usb != nullptr) {
            EXPECT_EQ(usb->Release(), 0);
        }
        EXPECT_EQ(lib.openHandles(), 0);
    }
    static void Length(char* cdb, size_t n) {
        cdb[6] = char(n >> 16);
        cdb[7] = char(n >> 8);
        cdb[8] = char(n);
    }
    long Calibrate(uint16_t request, int rows, int samples, int offset, const uint16_t led[3], bool reference = false) {
        uint8_t c[MRT4_CALIBRATE_LENGTH] = {uint8_t(request >> 8), uint8_t(request), uint8_t(reference ? 1 : 0),
                                            uint8_t(rows), uint8_t(kDpi >> 8), uint8_t(kDpi), uint8_t(samples), 1};
        for (int s = 0; s < 2; ++s) {
            uint8_t* r = c + 8 + 8 * s;
            r[1] = uint8_t(offset);
            for (int k = 0; k < 3; ++k) {
                r[2 + 2 * k] = uint8_t(led[k] >> 8);
                r[3 + 2 * k] = uint8_t(led[k]);
            }
        }
        char cdb[10] = {char(MRT4_OP_CALIBRATE)};
        Length(cdb, sizeof c);
        return usb->exec_write(cdb, 10, reinterpret_cast<char*>(c), sizeof c);
    }
    Side Read(int side) {
        Side out;
        char cdb[10] = {char(MRT4_OP_PAGE_INFO), 0, char(side)};
        Length(cdb, MRT4_PAGE_INFO_LENGTH);
        uint8_t info[MRT4_PAGE_INFO_LENGTH] = {};
        EXPECT_EQ(usb->exec_read(cdb, 10, reinterpret_cast<char*>(info), sizeof info), 0);
        out.width = Be32(info);
        out.height = Be32(info + 4);
        out.sync = Be32(info + 8);
        out.bits = Be32(info + 12);
        out.samples = Be32(info + 16);
        out.data.resize(Be32(info + 28));
        for (size_t at = 0; at < out.data.size();) {
            const size_t n = std::min<size_t>(1 << 20, out.data.size() - at);
            char read[10] = {char(MRT4_OP_READ10), char(at >> 24), char(side), char(at >> 16), char(at >> 8), char(at)};
            Length(read, n);
            EXPECT_EQ(usb->exec_read(read, 10, reinterpret_cast<char*>(out.data.data() + at), long(n)), 0);
            at += n;
        }
        return out;
    }
    // Grey duplex at 300 dpi, the MICR head on or off, the green LED at 150.
    void SetUpScan(bool micr) {
        char scan[10] = {char(MRT4_OP_SET_SCAN)};
        Length(scan, MRT4_SCAN_LENGTH);
        char settings[MRT4_SCAN_LENGTH] = {1, 8, 1, char(kDpi >> 8), char(kDpi & 0xFF), char(micr ? 1 : 0)};
        ASSERT_EQ(usb->exec_write(scan, 10, settings, MRT4_SCAN_LENGTH), 0);
        const uint16_t led[3] = {0, 150, 0};
        ASSERT_EQ(Calibrate(0xFFFF, 1, 1, 86, led), 0);
    }
    // Plane row `row`, plane `c` of a duplex raw side split into the front's samples and the back's.
    static void Split(const Side& s, long row, int c, std::vector<uint16_t>& front, std::vector<uint16_t>& back) {
        const auto all = Unpack(s.data.data() + (row * s.samples + c) * s.sync, s.width);
        const long w = s.width / 2;
        front.assign(size_t(w), 0);
        back.assign(size_t(w), 0);
        for (long i = 0; i < w; ++i) {
            front[size_t(i)] = all[size_t(2 * i)];
            back[size_t(w - 1 - i)] = all[size_t(2 * i + 1)];
        }
    }
};

TEST_F(RawSim, CalibrationScansFollowTheSensorModel) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    const uint16_t off[3] = {0, 0, 0}, saturate[3] = {8191, 8191, 8191}, low[3] = {200, 200, 200},
                   high[3] = {400, 400, 400};
    auto scan = [&](int offset, const uint16_t* led) {
        EXPECT_EQ(Calibrate(0xFEFE, 4, 3, offset, led), 0);
        Side s = Read(MRT4_SIDE_CALIBRATION);
        EXPECT_EQ(s.width, 2u * kElements);
        EXPECT_EQ(s.height, 4u);
        EXPECT_EQ(s.bits, 12u);
        EXPECT_EQ(s.samples, 3u);
        EXPECT_EQ(s.data.size(), size_t(s.sync) * 4 * 3);
        return s;
    };
    // Dark: the black level follows the offset register, about 3.9 counts a code, 8 at code 86.
    std::vector<uint16_t> f, b;
    Split(scan(102, off), 1, 0, f, b);
    for (auto v : {f, b})
        for (uint16_t sample : v)
            ASSERT_TRUE(sample >= 69 && sample <= 75) << sample;
    Split(scan(86, off), 0, 2, f, b);
    EXPECT_GE(*std::min_element(f.begin(), f.end()), 6);
    EXPECT_LE(*std::max_element(b.begin(), b.end()), 10);
    // Full LED current saturates at 4095.
    Split(scan(86, saturate), 3, 1, f, b);
    EXPECT_EQ(*std::min_element(f.begin(), f.end()), 4095);
    EXPECT_EQ(*std::min_element(b.begin(), b.end()), 4095);
    // The light signal is linear in the LED current, with a spread of the elements' gains.
    std::vector<uint16_t> f200, b200, f400, b400;
    Split(scan(86, low), 0, 0, f200, b200);
    Split(scan(86, high), 0, 0, f400, b400);
    Split(scan(86, off), 0, 0, f, b);
    double least = 1e9, most = 0;
    for (long k = 0; k < kElements; ++k) {
        const double s200 = f200[size_t(k)] - f[size_t(k)], s400 = f400[size_t(k)] - f[size_t(k)];
        EXPECT_NEAR(s400, 2 * s200, 2.0) << k;
        least = std::min(least, s200);
        most = std::max(most, s200);
    }
    EXPECT_GT(most / least, 1.05) << "elements differ in gain";
    EXPECT_LT(most / least, 1.12);
}

// Each sample of both sides is the drawn sheet's level through the sensor: 8 + 16 x 150 x 1.2 x
// level / 255 counts, within the elements' gain spread.
void ExpectRowsOfTheDrawnSides(const Side& raw, const MRT4SimDocument& doc, int backing) {
    ASSERT_EQ(raw.bits, 12u);
    ASSERT_EQ(raw.samples, 1u);
    ASSERT_EQ(raw.width, 2u * kElements);
    const mrt4sim::Page drawn[2] = {mrt4sim::DrawRawSide(doc, 0, 1, kDpi, backing),
                                    mrt4sim::DrawRawSide(doc, 1, 1, kDpi, backing)};
    ASSERT_EQ(raw.height, drawn[0].height);
    ASSERT_EQ(drawn[0].width, uint32_t(kElements));
    std::vector<uint16_t> f, b;
    for (long y = 0; y < long(raw.height); y += 7) {
        const auto all = Unpack(raw.data.data() + y * raw.sync, raw.width);
        for (long x = 0; x < kElements; ++x)
            for (int s = 0; s < 2; ++s) {
                // Front samples at even places, the back's at odd places from the far end.
                const uint16_t got = all[size_t(s == 0 ? 2 * x : 2 * (kElements - 1 - x) + 1)];
                const double want = 8 + 2880.0 * drawn[s].data[size_t(y) * drawn[s].sync + size_t(x)] / 255;
                ASSERT_NEAR(got, want, want * 0.04 + 3) << "side " << s << " at " << x << "," << y;
            }
    }
}

TEST_F(RawSim, DocumentsAreTwelveBitDuplexRowsOfTheSheetsOnTheTrack) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    ASSERT_NO_FATAL_FAILURE(SetUpScan(false));
    MRT4SimDocument doc{};
    std::strcpy(doc.codeLine, "<123456789<1234567890:");
    ASSERT_EQ(lib.addDocument(&doc), 0);
    char feed[10] = {char(MRT4_OP_FEED)};
    ASSERT_EQ(usb->exec_none(feed, 10), 0);
    const Side raw = Read(0);
    ASSERT_NO_FATAL_FAILURE(ExpectRowsOfTheDrawnSides(raw, doc, 0));
    // The check on the dark plate in the middle of the sensor: its top edge 2.75 inches from the
    // floor, 4.625 inches along the sensor; its leading edge 0.4 inch into the rows.
    mrt4sim::RawPlacement at{};
    const mrt4sim::Page front = mrt4sim::DrawRawSide(doc, 0, 1, kDpi, 0, &at);
    EXPECT_NEAR(at.left, 1.875 * kDpi, 1.5);
    EXPECT_NEAR(at.right, 4.625 * kDpi, 1.5);
    EXPECT_NEAR(at.top, 0.4 * kDpi, 1.5);
    EXPECT_NEAR(at.bottom, 6.4 * kDpi, 1.5);
    auto level = [&](double x, double y) { return front.data[size_t(y) * front.sync + size_t(x)]; };
    EXPECT_LT(level(at.left - 10, 1000), 20) << "the dark plate";
    EXPECT_GT(level(at.left + 10, 1000), 220) << "paper";
    // Without MICR the head's record is not offered; a raw device reads no code line itself.
    char info[10] = {char(MRT4_OP_PAGE_INFO), 0, char(MRT4_SIDE_WAVEFORM)};
    Length(info, MRT4_PAGE_INFO_LENGTH);
    char answer[MRT4_PAGE_INFO_LENGTH] = {};
    EXPECT_NE(usb->exec_read(info, 10, answer, sizeof answer), 0);
    char line[10] = {char(MRT4_OP_READ_CODE_LINE)};
    Length(line, MRT4_CODE_LINE_LENGTH);
    char text[MRT4_CODE_LINE_LENGTH] = {1};
    ASSERT_EQ(usb->exec_read(line, 10, text, sizeof text), 0);
    EXPECT_EQ(text[0], 0);
    // Read once: the side is gone.
    const Side again = Read(0);
    EXPECT_TRUE(again.data.empty());
}

// The device keeps the plain sheets' scan and the code lines' boxes it read lately, and writes only
// the box into the buffer of the document before: every byte as the sensor model makes it from the
// drawn sides, document after document, for grey and colour, duplex and simplex, lines and sheets
// that change between documents, a document fed again after others and under other registers.
TEST_F(RawSim, EachDocumentIsTheSensorModelOfItsDrawnSidesByteForByte) {
    struct Case {
        int samples;
        bool duplex;
        std::vector<std::pair<const char*, int>> documents; // code line, skew (hundredths of a degree)
        uint16_t green = 150; // the LED current
    };
    const std::vector<std::pair<const char*, int>> grey = {{"<123456789<1234567890:", 0},
                                                           {"<987654321<0987654321:", 0},
                                                           {"", 0},
                                                           {"<111111111<22:", 40},
                                                           {"<123456789<1234567890:", 0}};
    const Case cases[] = {
        {1, true, grey},
        {1, false, {{"<123456789<1234567890:", 0}}},
        {3, true, {{"<123456789<1234567890:", 0}, {"<55<66:", 0}}},
        {1, true, {{"<123456789<1234567890:", 0}, {"<111111111<22:", 40}}, 160},
    };
    ASSERT_NO_FATAL_FAILURE(Open(true));
    for (const Case& c : cases) {
        char scan[10] = {char(MRT4_OP_SET_SCAN)};
        Length(scan, MRT4_SCAN_LENGTH);
        char settings[MRT4_SCAN_LENGTH] = {char(c.duplex ? 1 : 0), 8, char(c.samples), char(kDpi >> 8),
                                           char(kDpi & 0xFF), 0};
        ASSERT_EQ(usb->exec_write(scan, 10, settings, MRT4_SCAN_LENGTH), 0);
        const uint16_t led[3] = {uint16_t(c.samples == 3 ? 140 : 0), c.green,
                                 uint16_t(c.samples == 3 ? 170 : 0)};
        ASSERT_EQ(Calibrate(0xFFFF, 1, c.samples, 86, led), 0);
        mrt4sim::SideRegisters regs[2];
        for (auto& r : regs)
            r = {0, 86, {led[0], led[1], led[2]}};
        for (const auto& [line, skew] : c.documents) {
            MRT4SimDocument doc{};
            std::strcpy(doc.codeLine, line);
            doc.skewHundredths = skew;
            ASSERT_EQ(lib.addDocument(&doc), 0);
            char feed[10] = {char(MRT4_OP_FEED)};
            ASSERT_EQ(usb->exec_none(feed, 10), 0);
            const Side raw = Read(0);
            const mrt4sim::Page drawn[2] = {mrt4sim::DrawRawSide(doc, 0, c.samples, kDpi, 0),
                                            c.duplex ? mrt4sim::DrawRawSide(doc, 1, c.samples, kDpi, 0)
                                                     : mrt4sim::Page{}};
            const mrt4sim::Page want = mrt4sim::DocumentScan(drawn, regs, c.duplex, c.samples, kDpi);
            EXPECT_EQ(raw.width, want.width);
            EXPECT_EQ(raw.height, want.height);
            EXPECT_EQ(raw.sync, want.sync);
            EXPECT_EQ(raw.samples, want.samples);
            EXPECT_TRUE(raw.data == want.data) << "samples " << c.samples << " duplex " << c.duplex
                                               << " line '" << line << "' skew " << skew;
            char pocket[10] = {char(MRT4_OP_POCKET)};
            ASSERT_EQ(usb->exec_none(pocket, 10), 0);
        }
    }
}

// The head and the camera see one line: the first ink the head meets lies as far behind the leading
// edge (which passes the head at the decoder settings' offset) as the first inked row the camera
// takes lies behind the leading edge's row.
TEST_F(RawSim, TheHeadRecordsTheCodeLineWhereTheCameraSeesIt) {
    ASSERT_NO_FATAL_FAILURE(Open(true));
    ASSERT_NO_FATAL_FAILURE(SetUpScan(true));
    for (int font : {0, 1}) {
        SCOPED_TRACE(font == 0 ? "E-13B" : "CMC-7");
        MRT4SimDocument doc{};
        std::strcpy(doc.codeLine, font == 0 ? "<123456789<1234567890:" : "<123456789<1234567890>");
        doc.font = font;
        ASSERT_EQ(lib.addDocument(&doc), 0);
        char feed[10] = {char(MRT4_OP_FEED)};
        ASSERT_EQ(usb->exec_none(feed, 10), 0);
        const Side wave = Read(MRT4_SIDE_WAVEFORM);
        ASSERT_EQ(wave.height, 3u) << "three channels";
        ASSERT_EQ(wave.bits, 8u);
        ASSERT_EQ(wave.data.size(), size_t(wave.width) * 3);
        // The record spans the check's 6 inches at 508 samples an inch, quiet at both ends.
        EXPECT_GT(wave.width, 6 * 508 / 2u);
        long first = -1;
        for (long i = 0; i < long(wave.width) && first < 0; ++i)
            if (std::abs(int(wave.data[size_t(i)]) - 128) > 20)
                first = i;
        ASSERT_GT(first, 0);
        EXPECT_EQ(wave.data[0], 128);
        EXPECT_EQ(wave.data[wave.width - 1], 128);
        const Side raw = Read(0);
        mrt4sim::RawPlacement at{};
        const mrt4sim::Page front = mrt4sim::DrawRawSide(doc, 0, 1, kDpi, 0, &at);
        long firstRow = -1;
        for (long y = long(at.top) + 5; y < long(at.bottom) && firstRow < 0; ++y)
            for (long x = long(at.right) - 200; x < long(at.right) - 10; ++x)
                if (front.data[size_t(y) * front.sync + size_t(x)] < 100) {
                    firstRow = y;
                    break;
                }
        ASSERT_GT(firstRow, 0);
        mrlsynth::DocumentGeometry geometry;
        geometry.resolution = 200;
        const double headInch = double(first - geometry.Offset()) / 508.0;
        const double cameraInch = (double(firstRow) - at.top) / kDpi;
        EXPECT_NEAR(headInch, cameraInch, 0.012) << "within 0.3 mm";
        char pocket[10] = {char(MRT4_OP_POCKET)};
        ASSERT_EQ(usb->exec_none(pocket, 10), 0);
    }
}

// The scenario's backing and skew: the rows are those of the skewed sheet on the bright plate.
TEST_F(RawSim, TheScenarioSkewsTheSheetsOnTheBackingItNames) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("mrt4-raw-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(path) << "raw 1\nbacking bright\nskew -1.25\ndocument E13B <123456789<1234567890:\n";
    char error[128] = {};
    ASSERT_EQ(lib.loadScenario(path.c_str(), error, sizeof error), 0) << error;
    for (const char* bad : {"skew 11\n", "skew two\n", "backing grey\n"}) {
        std::ofstream(path) << "raw 1\n" << bad;
        EXPECT_EQ(lib.loadScenario(path.c_str(), error, sizeof error), -1) << bad;
    }
    std::filesystem::remove(path);
    lib.clearFaults();
    ASSERT_EQ(lib.create2(&usb), 0);
    ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpScan(false));
    char feed[10] = {char(MRT4_OP_FEED)};
    ASSERT_EQ(usb->exec_none(feed, 10), 0);
    MRT4SimDocument doc{};
    std::strcpy(doc.codeLine, "<123456789<1234567890:");
    doc.skewHundredths = -125;
    ASSERT_NO_FATAL_FAILURE(ExpectRowsOfTheDrawnSides(Read(0), doc, 1));
    mrt4sim::RawPlacement at{};
    const mrt4sim::Page front = mrt4sim::DrawRawSide(doc, 0, 1, kDpi, 1, &at);
    // Turned anticlockwise: the check's top-left corner lies further along the sensor than its
    // top-right one, by 6 inches x sin 1.25°.
    EXPECT_NEAR(at.corners[0][0] - at.corners[1][0], 6 * std::sin(1.25 * M_PI / 180) * kDpi, 0.5);
    EXPECT_GT(front.data[size_t(1000) * front.sync + size_t(at.left - 40)], 120) << "the bright plate";
}

TEST_F(RawSim, RawModeShowsInTheStatusAndOtherwiseCalibrationIsRefused) {
    for (bool raw : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(Open(raw));
        char status[10] = {char(MRT4_OP_READ_STATUS)};
        Length(status, MRT4_STATUS_LENGTH);
        char answer[MRT4_STATUS_LENGTH] = {};
        ASSERT_EQ(usb->exec_read(status, 10, answer, sizeof answer), 0);
        EXPECT_EQ(answer[5], raw ? 1 : 0);
        const uint16_t led[3] = {0, 0, 0};
        EXPECT_EQ(Calibrate(0xFEFE, 2, 3, 102, led) == 0, raw);
        EXPECT_EQ(usb->Release(), 0);
        usb = nullptr;
    }
}

} // namespace
