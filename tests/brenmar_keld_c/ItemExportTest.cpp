// The item road's exports in the shared library, as the plug-in binds them.

#include "ByteFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ItemExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_home.path());
        m_library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (m_library != nullptr)
            dlclose(m_library);
        std::filesystem::current_path(m_old);
    }
    template <typename F> F Bind(const char* name) {
        void* symbol = dlsym(m_library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }

    pellix::test::TempHome m_home;
    std::filesystem::path m_old;
    void* m_library = nullptr;
};

TEST_F(ItemExportTest, EveryNameIsBound) {
    for (const char* name : {"KELDScan", "KELDScanGray", "KELDScanMemory", "KELDScanMemoryGray", "KELDCompressImage",
                             "KELDCompressImageGray", "KELDEjectDocument", "KELDEjectPocket", "KELDClearDocument",
                             "KELDCombineTIFFS", "funcLQ400ScanSetup", "funcVRKImageFormat", "WriteTiffLong",
                             "WriteTiffShort", "DisplayStatus", "CreateRaw2", "funcLQ200GetMICR",
                             "funcLQ200GetImage"})
        EXPECT_NE(dlsym(m_library, name), nullptr) << name;
}

TEST_F(ItemExportTest, ScansBeforeInitialisationAndLeftovers) {
    auto scan = Bind<int (*)(int, char*, char*, char*, char*, char*, char*)>("KELDScan");
    auto display = Bind<int (*)()>("DisplayStatus");
    auto raw = Bind<void (*)(short*, int, char*)>("CreateRaw2");
    ASSERT_TRUE(scan && display && raw);
    char size[32] = "x";
    EXPECT_EQ(scan(1, const_cast<char*>("f.tif"), size, nullptr, size, nullptr, nullptr), -100);
    EXPECT_EQ(display(), -605);
    short samples[3] = {1, -2, 0x1234};
    raw(samples, 3, const_cast<char*>("raw.bin"));
    const auto bytes = brenmar::test::ReadFile("raw.bin");
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(std::memcmp(bytes.data(), samples, 6), 0);
}

// A one-strip bitonal page written by libtiff.
void WritePage(const char* path, const char* mode, uint32_t width, uint32_t height) {
    TIFF* tif = TIFFOpen(path, mode);
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((y + i) % 3 == 0 ? 0xF0 : 0);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
}

TEST_F(ItemExportTest, PagesAppendThroughTheExport) {
    auto combine = Bind<short (*)(char*, char*)>("KELDCombineTIFFS");
    ASSERT_NE(combine, nullptr);
    WritePage("one.tif", "wl", 100, 20);
    WritePage("two.tif", "wb", 60, 10);
    EXPECT_EQ(combine(const_cast<char*>("one.tif"), const_cast<char*>("two.tif")), 0);
    EXPECT_EQ(combine(const_cast<char*>("one.tif"), const_cast<char*>("missing.tif")), -103);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen("one.tif", "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 2);
    ASSERT_EQ(TIFFSetDirectory(tif, 1), 1);
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    EXPECT_EQ(width, 60u);
    TIFFClose(tif);
}

} // namespace
