// The optical E-13B reader when memory runs out: every allocation failing in turn leaves each read
// reading what it reads with memory, or refusing it when the check memory itself cannot be had, and
// nothing thrown leaves an export.
#include "FailingAllocator.h"
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "Verify.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace optical::test;
using failalloc::Armed;

class OpticalAllocation : public brenmar::test::BrenmarTest {
protected:
    ~OpticalAllocation() override {
        UnloadCheckMemory();
        MicrSetArea(0, 0);
    }
    int m_runs = 0;
};

// Runs `run` with the n-th allocation failing for n = 0, 1, ... until none is left to fail;
// `check` sees each run's outcome (`threw` when an exception left it).
void EachAllocationFailing(const std::function<void()>& run, const std::function<void(long n, bool threw)>& check) {
    for (long n = 0;; ++n) {
        bool fired, threw = false;
        {
            Armed armed(n);
            try {
                run();
            } catch (...) {
                threw = true;
            }
            fired = armed.fired();
        }
        check(n, threw);
        if (!fired || n > 50)
            break;
    }
}

// The record as a one-strip Group 4 TIFF file.
bool WriteG4(const std::string& path, const std::vector<uint8_t>& record) {
    const KELDMemImage* image = AsImage(record);
    TIFF* t = TIFFOpen(path.c_str(), "wl");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image->width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image->height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(image->height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(image->resolution));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(image->resolution));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t stride = size_t(image->width + 7) / 8;
    bool ok = true;
    for (int y = 0; y < image->height && ok; ++y)
        ok = TIFFWriteScanline(t, const_cast<uint8_t*>(record.data() + 8 + size_t(y) * stride), uint32_t(y)) >= 0;
    TIFFClose(t);
    return ok;
}

TEST_F(OpticalAllocation, EachReadGivesItsLineOrRefusesWhenTheCheckMemoryIsMissing) {
    const std::string text = ":123456789:0123456<0123;";
    for (const int dpi : {200, 240, 300}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        e13blines::Settings settings;
        settings.dpi = dpi;
        const std::vector<uint8_t> record = e13blines::Render(text, settings);
        ASSERT_TRUE(WriteG4("check.tif", record));
        using Reader = std::function<int(char*, char*)>;
        const Reader readers[] = {
            [&](char* l, char* c) { return FindE13BMicrMem(AsImage(record), l, c); },
            [&](char* l, char* c) { return FindE13BMicrMemMaxHeight(AsImage(record), l, c, -20); },
            [&](char* l, char* c) { return FindE13BMicr("check.tif", 1, 0, l, c); },
        };
        for (const Reader& read : readers) {
            char line[256], confidence[256];
            int answer = -1;
            int32_t reads = 0, unread = 0;
            EachAllocationFailing(
                [&] {
                    // Each run's band is taller than any before, so that its working planes need
                    // memory of their own.
                    MicrSetArea(-(110 + 2 * ++m_runs), 0);
                    std::memset(line, 'x', sizeof line);
                    std::memset(confidence, 'x', sizeof confidence);
                    line[255] = confidence[255] = 0;
                    reads = iTotalChecksOCR;
                    unread = iTotalChecksUnOCR;
                    answer = read(line, confidence);
                },
                [&](long n, bool threw) {
                    EXPECT_FALSE(threw) << "allocation " << n;
                    EXPECT_EQ(pCheckMemory, nullptr) << "allocation " << n;
                    if (threw)
                        return;
                    EXPECT_EQ(iTotalChecksOCR, reads + 1);
                    if (answer == 4) {
                        // Refused before anything was read: the texts stay as they were.
                        EXPECT_EQ(line[0], 'x') << "allocation " << n;
                        EXPECT_EQ(iTotalChecksUnOCR, unread + 1);
                        return;
                    }
                    EXPECT_EQ(iTotalChecksUnOCR, unread);
                    // The same read with memory.
                    char expected[256], expectedConfidence[256];
                    ASSERT_EQ(read(expected, expectedConfidence), 0);
                    EXPECT_EQ(answer, 0) << "allocation " << n;
                    EXPECT_STREQ(line, expected) << "allocation " << n;
                    EXPECT_STREQ(confidence, expectedConfidence) << "allocation " << n;
                });
        }
    }
}

TEST_F(OpticalAllocation, TheStepsAndTheDiagnosticsNeedNoMemoryOfTheirOwn) {
    e13blines::Settings settings;
    const std::vector<uint8_t> record = e13blines::Render(":123456789:0123456<0123;", settings);
    char line[256], confidence[256];
    int loaded = -1;
    auto steps = [&] {
        loaded = LoadCheckMemoryFromMem(AsImage(record));
        if (loaded != 0)
            return;
        CleanCheckArea(1);
        FindSimpleMicrCharacters();
        FindFirstPassNumbers();
        DropLowConfidence();
        FindSecondPassMicr(0);
        Sort_RemoveDuplicates();
        RemoveIsolatedCharacters();
        FindSecondPassMicr(1);
        Sort_RemoveDuplicates();
        TrimMicrEnd();
        USACheckRules();
        SetMicrChars_Confidence(line, confidence);
        SetMicrRanges();
        DisplayMicrChars();
        DisplayMicrChars_Confidence();
        UnloadCheckMemory();
    };
    steps();
    ASSERT_EQ(loaded, 0);
    const std::string expected = line;
    ASSERT_NE(expected, "");
    const int count = iNumberOfMicrChars;
    // Only the check memory itself may be missing (answer 4); the steps allocate nothing they need.
    EachAllocationFailing(
        [&] {
            std::memset(line, 0, sizeof line);
            steps();
        },
        [&](long n, bool threw) {
            EXPECT_FALSE(threw) << "allocation " << n;
            if (!threw && loaded == 0) {
                EXPECT_EQ(std::string(line), expected) << "allocation " << n;
                EXPECT_EQ(iNumberOfMicrChars, count) << "allocation " << n;
            }
        });
}

} // namespace
