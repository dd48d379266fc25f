#pragma once
// Helpers over the real library for the tests of its exports.

#include "IqaImages.h"
#include "IqaLibrary.h"

#include <filesystem>
#include <string>

namespace iqa::test {

class IqaExports : public IqaLibraryTest {
protected:
    std::filesystem::path OptionsPath() const { return home() / ".Quandor" / "IQA" / "IQAOptions.ini"; }
    void WriteOptions(const std::string& text) const { pellix::test::WriteFile(OptionsPath(), text); }

    long Load(long side, long colour, const Bytes& bytes) {
        return iqa.ReadImageMemory(side, colour, reinterpret_cast<long>(bytes.data()), static_cast<long>(bytes.size()));
    }
    long Result(long side, long colour, long test, long result) {
        long value = -12345;
        EXPECT_EQ(iqa.GetTestResultValue(side, colour, test, result, &value), 0);
        return value;
    }
    long Failures(long side, long colour, long test) { return Value(iqa.GetTestFailureCount, side, colour, test); }
    long FailureId(long side, long colour, long test, long failure) {
        long id = -12345;
        EXPECT_EQ(iqa.GetTestFailureID(side, colour, test, failure, &id), 0);
        return id;
    }
    std::string FailureText(long side, long colour, long test, long failure) {
        return Text(iqa.GetTestFailureText, side, colour, test, failure);
    }
    long TestCount(long side, long colour) {
        long count = -12345;
        EXPECT_EQ(iqa.GetTestCount(side, colour, &count), 0);
        return count;
    }

    // A bitonal G4 TIFF of that size and resolution.
    static Bytes Bitonal(uint32_t width, uint32_t height, float dpi = 200, bool resolution = true) {
        TiffPage page{BitonalPattern(width, height)};
        page.xres = page.yres = dpi;
        page.resolution = resolution;
        return MakeTiff({page});
    }
    static Bytes Grey(uint32_t width, uint32_t height, int dpi = 200) {
        JpegOptions options;
        options.xDensity = options.yDensity = dpi;
        return MakeJpeg(GreyPattern(width, height), options);
    }
    static Bytes Colour(uint32_t width, uint32_t height, int dpi = 200) {
        JpegOptions options;
        options.xDensity = options.yDensity = dpi;
        return MakeJpeg(ColourPattern(width, height), options);
    }
};

} // namespace iqa::test
