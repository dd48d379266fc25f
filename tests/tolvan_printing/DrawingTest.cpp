// Drawing with the toolkit: printer text into head data (checked by structure, not glyph pixels),
// virtual endorsements into document images, and jobs handed to the main thread of a wx host. The
// program is itself such a host (application name "PrintingHost") and runs under a virtual display.

#include "FifoReleaser.h"
#include "FontEnumerator.h"
#include "MainThreadEvents.h"
#include "MonoBitmap.h"
#include "OsTestSupport.h"
#include "StringFormat.h"
#include "TempHome.h"
#include "WorkingImage.h"
#include "cmn_gui.h"
#include "virtualendorsement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

using namespace SXEngine;
using printtest::MonoBitmap;

namespace {

bool gDisplay = false;

void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

class DrawTest : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        if (!gDisplay)
            GTEST_SKIP() << "no display can be had";
        pellix::test::TempHomeTest::SetUp();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        auto path = (home() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::unique_ptr<StringFormat> Renderer(unsigned char type, unsigned lines = 0) {
        return std::make_unique<StringFormat>(&log, type, lines, 3, 0);
    }
    struct Job {
        std::vector<unsigned char> data;
        unsigned length = 0, drops = 0, printLength = 0, printOffset = 0;
    };
    Job Print(StringFormat& r, const char* text, unsigned textOffset, const char* bitmap = nullptr,
              unsigned placement = 0, unsigned source = 0, bool withOffset = false, bool trailing = false) {
        Job j;
        auto method = trailing ? &StringFormat::createPrinterDataTrailingEdge : &StringFormat::createPrinterData;
        unsigned char* out =
            (r.*method)(nullptr, &fonts, const_cast<char*>(text), textOffset, const_cast<char*>(bitmap), placement,
                source, &j.length, 0, 0, &j.drops, &j.printLength, withOffset ? &j.printOffset : nullptr);
        EXPECT_NE(nullptr, out);
        if (out != nullptr) {
            j.data.assign(out, out + j.length);
            cmnFree(out);
        }
        return j;
    }
    // Columns holding ink, first and last; -1 when none.
    static std::pair<int, int> InkColumns(const Job& j, unsigned bytesPerColumn) {
        int first = -1, last = -1;
        for (size_t c = 0; c < j.data.size() / bytesPerColumn; ++c)
            for (unsigned b = 0; b < bytesPerColumn; ++b)
                if (j.data[c * bytesPerColumn + b] != 0) {
                    if (first < 0)
                        first = int(c);
                    last = int(c);
                }
        return {first, last};
    }
    static unsigned SetBits(const std::vector<unsigned char>& d) {
        unsigned n = 0;
        for (auto b : d)
            n += unsigned(__builtin_popcount(b));
        return n;
    }
    tolvan::test::LogCapture capture;
    EventLog log{1, 1, "SN123"};
    FontEnumerator fonts{std::vector<std::string>{"DejaVu Sans", "Liberation Sans"}};
};

TEST_F(DrawTest, NothingToPrintGivesAZeroedBufferOfTheHeadsSize) {
    for (unsigned char type : {0, 1, 2}) {
        auto r = Renderer(type);
        Job j = Print(*r, nullptr, 0);
        EXPECT_EQ(r->geometry().outputSize, j.length);
        EXPECT_EQ(0u, SetBits(j.data));
        EXPECT_EQ(0u, j.printLength);
    }
}

TEST_F(DrawTest, SingleLineHeadPrintsOnlyTheFirstLine) {
    auto r = Renderer(0);
    Job one = Print(*r, "AB", 5);
    Job two = Print(*r, "AB\nCD", 5);
    EXPECT_GT(SetBits(one.data), 0u);
    EXPECT_EQ(one.data, two.data);
    EXPECT_GE(InkColumns(one, 2).first, int(5 * 3937 / 1000));
    for (size_t c = 0; c < one.data.size() / 2; ++c)
        ASSERT_EQ(0, one.data[c * 2 + 1] & 0xF0) << "only rows 0..11 carry ink";
    EXPECT_EQ(SetBits(one.data), one.drops);
    EXPECT_GT(one.printLength, 5u);
}

TEST_F(DrawTest, MultiLineHeadsKeepTheirLineCount) {
    auto r = Renderer(1);
    Job six = Print(*r, "L1\nL2\nL3\nL4\nL5\nL6", 0);
    Job four = Print(*r, "L1\nL2\nL3\nL4", 0);
    EXPECT_GT(SetBits(four.data), 0u);
    EXPECT_EQ(four.data, six.data);
    EXPECT_EQ(SetBits(four.data), four.drops) << "no merge: every set nozzle bit is one drop";
    auto one = Renderer(1, 1);
    Job first = Print(*one, "L1\nL2", 0);
    Job alone = Print(*one, "L1", 0);
    EXPECT_EQ(alone.data, first.data);
    auto three = Renderer(2);
    Job gap = Print(*three, "L1\n\nL3", 0);
    EXPECT_NE(Print(*three, "L1\nL3", 0).data, gap.data) << "the empty second line is kept";
}

TEST_F(DrawTest, PrintOffsetMakesTheOtherPartsRelative) {
    MonoBitmap stamp(8, 12);
    stamp.InkColumn(0);
    auto path = WriteFile("stamp.bmp", stamp.File());
    auto r = Renderer(0);
    Job rel = Print(*r, "X", 10, path.c_str(), 4, 0, true);
    EXPECT_EQ(4u, rel.printOffset);
    EXPECT_EQ(0, InkColumns(rel, 2).first) << "the bitmap at 0";
    Job textOnly = Print(*r, "X", 6);
    std::vector<unsigned char> tail(rel.data.begin() + 8 * 2, rel.data.end());
    std::vector<unsigned char> textTail(textOnly.data.begin() + 8 * 2, textOnly.data.end());
    EXPECT_EQ(textTail, tail) << "the text 6 mm from the first column";
    Job abs = Print(*r, "X", 10, path.c_str(), 4, 0, false);
    EXPECT_EQ(int(4 * 3937 / 1000), InkColumns(abs, 2).first);
    Job empty = Print(*r, "", 0, path.c_str(), 7, 0, true);
    EXPECT_EQ(7u, empty.printOffset);
}

TEST_F(DrawTest, UnreadableBitmapStillPrintsTheText) {
    auto r = Renderer(0);
    auto missing = (home() / "none.bmp").string();
    Job j = Print(*r, "X", 3, missing.c_str(), 9, 0, true);
    EXPECT_TRUE(capture.contains("getBitmap info failed"));
    EXPECT_TRUE(capture.contains("createHP96BufferFromFile failed"));
    EXPECT_EQ(3u, j.printOffset) << "the bitmap offset followed the text's";
    EXPECT_GT(SetBits(j.data), 0u);
}

TEST_F(DrawTest, TrailingEdgeAlignsFarEndsAndMeasuresFromTheNearestStart) {
    auto r = Renderer(0);
    Job text = Print(*r, "WWWWWWWW", 20, nullptr, 0, 0, true, true);
    unsigned textEnd = 20 + text.printLength;
    ASSERT_GT(textEnd, 41u) << "the text must end beyond the bitmap";
    EXPECT_EQ(0, InkColumns(text, 2).first > 8 ? 1 : 0) << "the text starts at column 0";
    MonoBitmap stamp(119, 12); // 30 mm at 100 dpi
    stamp.InkColumn(0);
    auto path = WriteFile("bar.bmp", stamp.File());
    Job both = Print(*r, "WWWWWWWW", 20, path.c_str(), 10, 0, true, true);
    EXPECT_EQ(10u, both.printOffset);
    EXPECT_EQ(textEnd - 10, both.printLength);
    unsigned bitmapColumn = (textEnd - 40) * 3937 / 1000;
    EXPECT_NE(0, both.data[bitmapColumn * 2] | both.data[bitmapColumn * 2 + 1]);
    // A text that starts nearer the edge than the bitmap: the length runs from the text's start.
    Job nearer = Print(*r, "WWWWWWWW", 5, path.c_str(), 10, 0, true, true);
    EXPECT_EQ(5u, nearer.printOffset);
    EXPECT_EQ(5 + text.printLength - 5, nearer.printLength);
}

// A document image with a palette for 8 bits and rows padded to 4 bytes.
std::vector<unsigned char> Document(int width, int height, int bits, unsigned char fill, int dpi = 200) {
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    size_t palette = bits < 24 ? (size_t(1) << bits) * 4 : 0;
    std::vector<unsigned char> d(40 + palette + stride * height, fill);
    std::memset(d.data(), 0, 40 + palette);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 40);
    put(4, uint32_t(width));
    put(8, uint32_t(height));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put(20, uint32_t(stride * height));
    put(24, uint32_t(dpi * 3937 / 100));
    put(28, uint32_t(dpi * 3937 / 100));
    return d;
}

// A 24-bit BMP file; ppm 0 leaves the resolution out.
std::string Bmp24(int width, int height, const std::function<uint32_t(int, int)>& rgbAt, int32_t ppm) {
    size_t stride = ((size_t(width) * 24 + 31) / 32) * 4;
    std::string f(54 + stride * height, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()));
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    f[26] = 1;
    f[28] = 24;
    put(34, uint32_t(stride * height));
    put(38, uint32_t(ppm));
    put(42, uint32_t(ppm));
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            uint32_t c = rgbAt(x, r); // r from the top
            size_t at = 54 + size_t(height - 1 - r) * stride + size_t(x) * 3;
            f[at] = char(c & 0xFF);
            f[at + 1] = char((c >> 8) & 0xFF);
            f[at + 2] = char((c >> 16) & 0xFF);
        }
    return f;
}

class EndorseTest : public DrawTest {
protected:
    void SetText(unsigned area, const char* text) {
        ENDORSEMENT_AREA_DATA d{1, 0, const_cast<char*>(text), 0, nullptr};
        ASSERT_TRUE(ve.SetData(area, &d));
    }
    void SetBitmap(unsigned area, const std::string& path) {
        ENDORSEMENT_AREA_DATA d{1, 0, nullptr, 0, const_cast<char*>(path.c_str())};
        ASSERT_TRUE(ve.SetData(area, &d));
    }
    void Set(unsigned area, unsigned property, uint32_t value) { ASSERT_TRUE(ve.SetAreaProperty(area, property, &value)); }
    // Pixels (x, y from the top) whose 8-bit value changed, with their new value.
    static std::vector<std::tuple<int, int, int>> Changed8(const std::vector<unsigned char>& before,
                                                           const std::vector<unsigned char>& after, int w, int h) {
        std::vector<std::tuple<int, int, int>> changed;
        size_t stride = ((size_t(w) * 8 + 31) / 32) * 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t at = 40 + 1024 + size_t(h - 1 - y) * stride + x;
                if (before[at] != after[at])
                    changed.emplace_back(x, y, after[at]);
            }
        return changed;
    }
    VirtualEndorsement ve{&log};
};

TEST_F(EndorseTest, RefusalsLeaveTheImageAlone) {
    auto doc = Document(400, 300, 8, 180);
    auto before = doc;
    EXPECT_FALSE(ve.WriteText(doc.data(), 8, &fonts));
    EXPECT_TRUE(capture.contains("Incorrect AreaID '8'"));
    EXPECT_TRUE(ve.WriteText(doc.data(), 1, &fonts)) << "no text";
    EXPECT_TRUE(ve.WriteBmp(doc.data(), 1)) << "no bitmap";
    EXPECT_EQ(before, doc);
    SetText(1, "TEXT");
    auto sixteen = Document(400, 300, 16, 0);
    EXPECT_FALSE(ve.WriteText(sixteen.data(), 1, &fonts));
    EXPECT_TRUE(capture.contains("VirtualEndorsement::WriteText: unmanaged destination bitmap depth (16)"));
    SetBitmap(2, WriteFile("plain.txt", "not a bitmap at all, just text"));
    EXPECT_FALSE(ve.WriteBmp(doc.data(), 2));
    SetBitmap(2, (home() / "gone.bmp").string());
    EXPECT_FALSE(ve.WriteBmp(doc.data(), 2));
    EXPECT_TRUE(capture.contains("VirtualEndorsement::WriteBmp: cannot open file"));
    EXPECT_EQ(before, doc);
}

// A bitmap file planted as a pipe: the endorsement and the printer data answer within a second, as
// for a file that does not open, with a line naming it; the image is left alone.
TEST_F(EndorseTest, ABitmapThatIsAPipeIsRefusedAtOnce) {
    const std::string endorsement = (home() / "endorsement.bmp").string();
    const std::string printed = (home() / "printed.bmp").string();
    ASSERT_EQ(::mkfifo(endorsement.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(printed.c_str(), 0600), 0);
    auto doc = Document(400, 300, 8, 180);
    const auto before = doc;
    SetBitmap(2, endorsement);
    bool written = true;
    EXPECT_TRUE(
        pellix::test::AnswersWithinASecond(endorsement, [&] { written = ve.WriteBmp(doc.data(), 2); }));
    EXPECT_FALSE(written);
    EXPECT_TRUE(capture.contains("VirtualEndorsement::WriteBmp: cannot open file"));
    EXPECT_TRUE(capture.contains("cmnCreateFile: can't open " + endorsement + " "));
    EXPECT_EQ(before, doc);
    auto r = Renderer(0);
    Job j;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(
        printed, [&] { j = Print(*r, "X", 3, printed.c_str(), 9, 0, true); }));
    EXPECT_TRUE(capture.contains("cmnCreateFile: can't open " + printed + " "));
    EXPECT_TRUE(capture.contains("getBitmap info failed"));
    EXPECT_GT(SetBits(j.data), 0u) << "the text is still printed";
}

TEST_F(EndorseTest, TextTakesTheAreaColourOnlyInsideTheArea) {
    const int W = 1600, H = 1000;
    struct Row {
        uint32_t color;
        int value;
    } rows[] = {{0, 0}, {200, 200}, {0xFFFFFF, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.color);
        Set(1, VE_PROP_COLOR, row.color);
        SetText(1, "ENDORSED 123");
        auto doc = Document(W, H, 8, 120);
        auto before = doc;
        ASSERT_TRUE(ve.WriteText(doc.data(), 1, &fonts));
        auto changed = Changed8(before, doc, W, H);
        if (row.value < 0) {
            EXPECT_TRUE(changed.empty()) << "white text draws nothing";
            continue;
        }
        ASSERT_FALSE(changed.empty());
        VEPlacement p = VirtualEndorsement::Place(&ve.area(1), W, H, 200, 200);
        for (auto [x, y, v] : changed) {
            ASSERT_EQ(row.value, v);
            ASSERT_GE(x, p.x0);
            ASSERT_LT(x, p.x1);
            ASSERT_GE(y, p.y0);
            ASSERT_LT(y, p.y1);
        }
    }
}

TEST_F(EndorseTest, ColourTextIsStoredBlueGreenRed) {
    Set(1, VE_PROP_COLOR, 0x0000FF);
    SetText(1, "RED");
    auto doc = Document(1600, 600, 24, 255);
    ASSERT_TRUE(ve.WriteText(doc.data(), 1, &fonts));
    size_t red = 0;
    for (size_t i = 40; i + 2 < doc.size(); i += 3) {
        if (doc[i] == 255 && doc[i + 1] == 255 && doc[i + 2] == 255)
            continue;
        ASSERT_EQ(0, doc[i]);
        ASSERT_EQ(0, doc[i + 1]);
        ASSERT_EQ(255, doc[i + 2]);
        ++red;
    }
    EXPECT_GT(red, 0u);
}

TEST_F(EndorseTest, RowFillBytesStayAndTextLandsAtTheSamePlace) {
    Set(1, VE_PROP_FLAGS, 1);
    SetText(1, "LEFT");
    auto padded = Document(1601, 800, 8, 150);
    size_t stride = 1604;
    for (int r = 0; r < 800; ++r)
        for (size_t b = 1601; b < stride; ++b)
            padded[40 + 1024 + r * stride + b] = 0x5A;
    auto before = padded;
    ASSERT_TRUE(ve.WriteText(padded.data(), 1, &fonts));
    for (int r = 0; r < 800; ++r)
        for (size_t b = 1601; b < stride; ++b)
            ASSERT_EQ(0x5A, padded[40 + 1024 + r * stride + b]);
    auto plain = Document(1604, 800, 8, 150);
    auto plainBefore = plain;
    ASSERT_TRUE(ve.WriteText(plain.data(), 1, &fonts));
    auto a = Changed8(before, padded, 1601, 800);
    auto b = Changed8(plainBefore, plain, 1604, 800);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(std::get<0>(a.front()), std::get<0>(b.front()));
    EXPECT_EQ(std::get<1>(a.front()), std::get<1>(b.front()));
}

TEST_F(EndorseTest, TurnedTextOfAreaZeroFillsItsBlockAtTheRightEdge) {
    const int W = 1600, H = 1000;
    SetText(0, "VERTICAL ENDORSEMENT");
    auto doc = Document(W, H, 8, 220);
    auto before = doc;
    ASSERT_TRUE(ve.WriteText(doc.data(), 0, &fonts));
    auto changed = Changed8(before, doc, W, H);
    ASSERT_FALSE(changed.empty());
    int minY = H, maxY = 0;
    for (auto [x, y, v] : changed) {
        ASSERT_GE(x, W - 302);
        ASSERT_LE(x, W - 302 + 300);
        ASSERT_GE(y, 149);
        ASSERT_LE(y, 149 + 724);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_GT(maxY - minY, 100) << "the text runs along the tall block";
}

TEST_F(EndorseTest, AllZeroAreaDrawsNoTextAndOnlyTheBitmapsTopRow) {
    const int W = 400, H = 300;
    SetText(3, "HIDDEN");
    auto path = WriteFile("black.bmp", Bmp24(50, 20, [](int, int) { return 0u; }, 0));
    SetBitmap(4, path);
    auto doc = Document(W, H, 8, 200);
    auto before = doc;
    ASSERT_TRUE(ve.WriteText(doc.data(), 3, &fonts));
    EXPECT_EQ(before, doc);
    ASSERT_TRUE(ve.WriteBmp(doc.data(), 4));
    auto changed = Changed8(before, doc, W, H);
    ASSERT_EQ(50u, changed.size());
    for (auto [x, y, v] : changed) {
        EXPECT_EQ(H - 1, y);
        EXPECT_EQ(0, v);
    }
}

TEST_F(EndorseTest, BitmapsArePlacedPixelForPixelWithWhiteTransparent) {
    const int W = 1600, H = 1000;
    // A checker of black and white, no resolution: copied one to one at the area's corner.
    auto path = WriteFile("checker.bmp", Bmp24(40, 30, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0x102030u; }, 0));
    SetBitmap(1, path);
    auto doc = Document(W, H, 24, 77);
    auto before = doc;
    ASSERT_TRUE(ve.WriteBmp(doc.data(), 1));
    VEPlacement p = VirtualEndorsement::Place(&ve.area(1), W, H, 200, 200);
    size_t stride = size_t(W) * 3;
    size_t changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t at = 40 + size_t(H - 1 - y) * stride + size_t(x) * 3;
            bool inked = x >= p.x0 && x < p.x0 + 40 && y >= p.y0 && y < p.y0 + 30 && (x - p.x0 + y - p.y0) % 2 == 0;
            if (inked) {
                ASSERT_EQ(0x30, doc[at]);
                ASSERT_EQ(0x20, doc[at + 1]);
                ASSERT_EQ(0x10, doc[at + 2]);
                ++changed;
            } else {
                ASSERT_EQ(77, doc[at]) << x << "," << y;
            }
        }
    EXPECT_EQ(600u, changed);
    // 400 dpi on a 200-dpi image: its top-left quarter.
    auto fine = WriteFile("fine.bmp", Bmp24(40, 30, [](int, int) { return 0u; }, 15748));
    SetBitmap(1, fine);
    auto doc2 = Document(W, H, 8, 90);
    auto before2 = doc2;
    ASSERT_TRUE(ve.WriteBmp(doc2.data(), 1));
    EXPECT_EQ(20u * 15u, Changed8(before2, doc2, W, H).size());
}

// The toolkit's own complaints go to whatever log target the host has set up: in a windowing host a
// modal message box. A bitmap file the toolkit refuses (wider than its BMP reader takes) fails the
// area with the engine's own line only.
class ToolkitMessages : public wxLog {
public:
    std::vector<std::string> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.emplace_back(text.utf8_str()); }
};

TEST_F(EndorseTest, ABitmapTheToolkitRefusesFailsWithoutAToolkitMessage) {
    const int width = 40000;
    const size_t stride = ((size_t(width) + 31) / 32) * 4;
    std::string f(62 + stride, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()));
    put(10, 62);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, 1);
    f[26] = 1;
    f[28] = 1;
    put(34, uint32_t(stride));
    put(58, 0x00FFFFFF);
    SetBitmap(1, WriteFile("wide.bmp", f));
    auto doc = Document(400, 300, 8, 90);
    auto before = doc;
    auto* recorder = new ToolkitMessages;
    wxLog* previous = wxLog::SetActiveTarget(recorder);
    const bool drawn = ve.WriteBmp(doc.data(), 1);
    wxLog::FlushActive();
    const std::vector<std::string> messages = recorder->messages;
    wxLog::SetActiveTarget(previous);
    delete recorder;
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(capture.contains("VirtualEndorsement::WriteBmp: internal error"));
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(before, doc);
}

TEST_F(DrawTest, JobsPostedFromWorkersRunOnTheMainThread) {
    ASSERT_STREQ("PrintingHost", static_cast<const char*>(wxTheApp->GetAppName().utf8_str()));
    std::atomic<int> done{0};
    std::atomic<int> onMain{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&, i] {
            long long result = -1;
            bool ran = RunOnMainThread(i % 2 ? MainThreadJob::NewPrinterData : MainThreadJob::ApplyVirtualEndorsement,
                                       [&] {
                                           onMain += wxIsMainThread() ? 1 : 0;
                                           return 1LL;
                                       },
                                       20000, &log, &result);
            if (ran && result == 1)
                ++done;
        });
    for (int i = 0; i < 2000 && done.load() < 3; ++i)
        Pump(5);
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(3, done.load());
    EXPECT_EQ(3, onMain.load());
}

TEST_F(DrawTest, HostThatNeverPumpsFailsWithinTheBoundAndTheJobNeverRuns) {
    std::atomic<bool> ran{false};
    bool posted = true;
    auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        long long result = 0;
        posted = RunOnMainThread(MainThreadJob::NewPrinterData, [&] { ran = true; return 1LL; }, 300, &log, &result);
    });
    worker.join(); // the main thread does not pump meanwhile
    EXPECT_FALSE(posted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    Pump(50); // the stale request is dropped
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(capture.contains("the main thread did not take the request in time"));
}

} // namespace

// GoogleTest inside a wx host application of its own.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    gDisplay = wxEntryStart(wxArgc, wxArgv);
    if (!gDisplay) {
        std::fprintf(stderr, "wxWidgets could not start (no display): drawing tests are skipped\n");
        return RUN_ALL_TESTS();
    }
    wxTheApp->CallOnInit();
    wxTheApp->SetAppName("PrintingHost");
    wxInitAllImageHandlers();
    cmnWxWidgetsStart(); // finds the host's application: drawing is available
    int result;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    cmnWxWidgetsStop();
    wxEntryCleanup();
    return result;
}
