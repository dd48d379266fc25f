// The exports on stored image files of the real libBRMAPI.so: copies, crops, page counts and the
// code line in the private tag of a TIFF page.

#include "LimitedChild.h"
#include "ScanTestSupport.h"

#include "TempHome.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using scanb::ReadFile;
using scanb::WriteFile;

char* Text(const std::string& text) {
    static std::deque<std::string> kept;
    kept.push_back(text);
    return kept.back().data();
}

// A page written by libtiff: bitonal Group 4, or 8-bit grey; Intel order for "w", Motorola for "wb".
void WritePage(TIFF* tif, uint32_t width, uint32_t height, int bits) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t stride = bits == 1 ? (width + 7) / 8 : width;
    std::vector<uint8_t> row(stride);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y >= height / 4 && y < height * 3 / 4)
            for (uint32_t x = width / 4; x < width * 3 / 4; ++x)
                bits == 1 ? row[x / 8] |= uint8_t(0x80 >> (x % 8)) : row[x] = 255;
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
}

void WriteTiff(const char* path, const char* mode, int pages, int bits = 1, uint32_t width = 320,
               uint32_t height = 160) {
    TIFF* tif = TIFFOpen(path, mode);
    ASSERT_NE(tif, nullptr);
    for (int page = 0; page < pages; ++page) {
        WritePage(tif, width, height, bits);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

void WriteJpeg(const char* path) {
    FILE* out = std::fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = 64;
    info.image_height = 32;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(64, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

bool OwnerOnly(const char* path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::all) ==
           (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

uint32_t TiffWidth(const char* path) {
    TIFF* tif = TIFFOpen(path, "r");
    if (tif == nullptr)
        return 0;
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    return width;
}

using pellix::test::InALimitedChild;

class StoredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::current_path(home_.path());
        lib_ = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        copy_ = Fn<short (*)(char*, char*)>("KELDCopyFile");
        crop_ = Fn<short (*)(char*, char*, short)>("KELDCropFile");
        pages_ = Fn<short (*)(char*)>("KELDGetTiffPages");
        get_ = Fn<short (*)(char*, short, char*, short)>("KELDGetMicrLine");
        set_ = Fn<short (*)(char*, short, char*, short, char*)>("KELDSetMicrLine");
        update_ = Fn<short (*)(char*, char*, short)>("KELDUpdateMicrLine");
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        if (lib_ != nullptr)
            dlclose(lib_);
    }
    template <typename F> F Fn(const char* name) {
        void* symbol = dlsym(lib_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    // A bitonal page written by the library itself, with its full 512-byte header.
    void LibraryTiff(const char* path) {
        auto compress = Fn<int (*)(char*, void*)>("KELDCompressImage");
        std::vector<uint8_t> image(8 + 40 * 100, 0);
        const int16_t header[4] = {320, 100, 1, 200};
        std::memcpy(image.data(), header, sizeof header);
        for (int y = 30; y < 70; ++y)
            for (int x = 10; x < 30; ++x)
                image[8 + size_t(y) * 40 + size_t(x)] = 0xFF;
        ASSERT_GT(compress(Text(path), image.data()), 0);
    }
    std::string Line(const char* path, short page = 1, short size = 256) {
        char buffer[256];
        const short result = get_(Text(path), page, buffer, size);
        return result == 0 ? std::string(buffer) : "error " + std::to_string(result);
    }

    pellix::test::TempHome home_;
    std::filesystem::path old_ = std::filesystem::current_path();
    void* lib_ = nullptr;
    short (*copy_)(char*, char*) = nullptr;
    short (*crop_)(char*, char*, short) = nullptr;
    short (*pages_)(char*) = nullptr;
    short (*get_)(char*, short, char*, short) = nullptr;
    short (*set_)(char*, short, char*, short, char*) = nullptr;
    short (*update_)(char*, char*, short) = nullptr;
};

TEST_F(StoredFiles, CopiesAreWholeOwnerOnlyAndNeverOntoTheirSource) {
    std::string bytes(50000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    WriteFile("source.bin", bytes);
    EXPECT_EQ(copy_(Text("source.bin"), Text("copy.bin")), 0);
    EXPECT_EQ(ReadFile("copy.bin"), bytes);
    EXPECT_TRUE(OwnerOnly("copy.bin"));
    // Onto itself, by the same name or another name of the same file: refused, the file untouched.
    EXPECT_EQ(copy_(Text("source.bin"), Text("source.bin")), -318);
    EXPECT_EQ(copy_(Text("source.bin"), Text("./source.bin")), -318);
    std::filesystem::create_hard_link("source.bin", "link.bin");
    EXPECT_EQ(copy_(Text("source.bin"), Text("link.bin")), -318);
    EXPECT_EQ(ReadFile("source.bin"), bytes);
    EXPECT_EQ(copy_(Text("missing.bin"), Text("copy2.bin")), -103);
    EXPECT_EQ(copy_(Text("source.bin"), Text("no/such/folder.bin")), -103);
    EXPECT_FALSE(std::filesystem::exists("copy2.bin"));
}

// A copy cut short by the file size limit of a child process reports the failure and leaves no
// partial copy behind.
TEST_F(StoredFiles, ACopyThatCannotBeWrittenWholeIsRemoved) {
    WriteFile("source.bin", std::string(40000, 'a'));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(copy_(Text("source.bin"), Text("cut.bin")) == -107 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists("cut.bin"));
}

TEST_F(StoredFiles, PageCounts) {
    WriteTiff("three.tif", "w", 3);
    WriteFile("image.bmp", "BM" + std::string(100, '\0'));
    EXPECT_EQ(pages_(Text("three.tif")), 3);
    EXPECT_EQ(pages_(Text("image.bmp")), 1);
    EXPECT_EQ(pages_(Text("missing.tif")), -105);
}

TEST_F(StoredFiles, TheCodeLineTagIsSetReadAndReplaced) {
    WriteTiff("page.tif", "w", 1);
    EXPECT_EQ(Line("page.tif"), "error -315");
    EXPECT_EQ(set_(Text("page.tif"), 1, Text("T021000021T 12345@"), 19, Text("coded.tif")), 1);
    EXPECT_EQ(Line("coded.tif"), "T021000021T 12345@");
    EXPECT_EQ(TiffWidth("coded.tif"), 320u);
    EXPECT_TRUE(OwnerOnly("coded.tif"));
    // Replacing a line, and a short line stored in the entry's value field.
    EXPECT_EQ(set_(Text("coded.tif"), 1, Text("ABC"), 4, Text("short.tif")), 1);
    EXPECT_EQ(Line("short.tif"), "ABC");
    // A buffer of fewer than 16 bytes receives nothing.
    char small[10];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(get_(Text("coded.tif"), 1, small, 10), 0);
    EXPECT_EQ(std::string(small, 10), std::string(10, '\0'));
    EXPECT_EQ(Line("missing.tif"), "error -315");
}

TEST_F(StoredFiles, SettingTheCodeLineRefusesWhatItCannotWrite) {
    WriteTiff("page.tif", "w", 1);
    const std::string before = ReadFile("page.tif");
    EXPECT_EQ(set_(Text("page.tif"), 1, Text("T1T"), 4, Text("page.tif")), -318);
    EXPECT_EQ(set_(Text("page.tif"), 1, Text("T1T"), 4, Text("./page.tif")), -318);
    EXPECT_EQ(ReadFile("page.tif"), before);
    WriteTiff("motorola.tif", "wb", 1);
    EXPECT_EQ(set_(Text("motorola.tif"), 1, Text("T1T"), 4, Text("out1.tif")), -316);
    EXPECT_FALSE(std::filesystem::exists("out1.tif"));
    WriteTiff("grey.tif", "w", 1, 8, 64, 32);
    EXPECT_EQ(set_(Text("grey.tif"), 1, Text("T1T"), 4, Text("out2.tif")), -319);
}

TEST_F(StoredFiles, UpdatingInPlaceOnlyInTheLibrarysOwnHeader) {
    LibraryTiff("own.tif");
    std::string line69(69, '7');
    EXPECT_EQ(update_(Text("own.tif"), Text(line69), 69), 0);
    EXPECT_EQ(Line("own.tif"), line69);
    const std::string updated = ReadFile("own.tif");
    EXPECT_EQ(update_(Text("own.tif"), Text(std::string(70, '8')), 70), 0);
    EXPECT_EQ(update_(Text("own.tif"), Text("9"), -1), 0);
    EXPECT_EQ(ReadFile("own.tif"), updated);
    // A short line keeps its place behind the header: its count never lets a reader look for it in
    // the entry itself.
    EXPECT_EQ(update_(Text("own.tif"), Text("T12T"), 4), 0);
    EXPECT_EQ(Line("own.tif"), "T12T");
    EXPECT_EQ(update_(Text("own.tif"), Text(""), 0), 0);
    EXPECT_EQ(Line("own.tif"), "");
    EXPECT_EQ(update_(Text("own.tif"), Text("T021T"), 5), 0);
    EXPECT_EQ(Line("own.tif"), "T021T");

    WriteTiff("foreign.tif", "w", 1, 8, 64, 32);
    const std::string foreign = ReadFile("foreign.tif");
    EXPECT_EQ(update_(Text("foreign.tif"), Text("T1T"), 3), 0);
    EXPECT_EQ(ReadFile("foreign.tif"), foreign);
    WriteFile("short.tif", std::string(300, 'I'));
    EXPECT_EQ(update_(Text("short.tif"), Text("T1T"), 3), -107);
    EXPECT_EQ(update_(Text("missing.tif"), Text("T1T"), 3), -103);
}

TEST_F(StoredFiles, AnUpdateThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
    LibraryTiff("own.tif");
    ASSERT_EQ(update_(Text("own.tif"), Text("T021000021T 12345@"), 18), 0);
    ::chmod("own.tif", 0640);
    const std::string before = ReadFile("own.tif");
    ASSERT_GT(before.size(), 512u);
    // Cut inside the count, inside the line, at the header's end and just short of the whole file.
    for (const rlim_t limit : {rlim_t(240), rlim_t(330), rlim_t(511), rlim_t(before.size() - 1)}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(InALimitedChild(limit, [&] { return int(update_(Text("own.tif"), Text("U1"), 2)); }), -107);
        EXPECT_EQ(ReadFile("own.tif"), before);
        EXPECT_EQ(Line("own.tif"), "T021000021T 12345@");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            if (e.path().extension() != ".log")
                names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"own.tif"});
    }
    // With room the update is whole and keeps the file's permissions; through a link it updates
    // the file the link names.
    EXPECT_EQ(update_(Text("own.tif"), Text("U1"), 2), 0);
    EXPECT_EQ(Line("own.tif"), "U1");
    EXPECT_EQ(ReadFile("own.tif").substr(512), before.substr(512));
    EXPECT_EQ(std::filesystem::status("own.tif").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    std::filesystem::create_symlink("own.tif", "link.tif");
    EXPECT_EQ(update_(Text("link.tif"), Text("T9T"), 3), 0);
    EXPECT_TRUE(std::filesystem::is_symlink("link.tif"));
    EXPECT_EQ(Line("own.tif"), "T9T");
}

TEST_F(StoredFiles, CroppingABitonalPage) {
    WriteTiff("page.tif", "w", 1, 1, 640, 320);
    EXPECT_EQ(crop_(Text("page.tif"), Text("whole.tif"), -1), 1);
    EXPECT_EQ(TiffWidth("whole.tif"), 640u);
    EXPECT_TRUE(OwnerOnly("whole.tif"));
    EXPECT_EQ(crop_(Text("page.tif"), Text("zero.tif"), 0), 1);
    EXPECT_EQ(crop_(Text("page.tif"), Text("thirty.tif"), 30), 1);
    EXPECT_EQ(ReadFile("thirty.tif"), ReadFile("zero.tif"));
    EXPECT_LT(TiffWidth("zero.tif"), 640u);
    EXPECT_GT(TiffWidth("zero.tif"), 0u);
    WriteJpeg("photo.jpg");
    EXPECT_EQ(crop_(Text("photo.jpg"), Text("photo.tif"), 0), -103);
    EXPECT_EQ(crop_(Text("missing.tif"), Text("out.tif"), 0), -103);
}

// Cropping onto the source itself, by any of its names, would empty the page while it is read.
TEST_F(StoredFiles, CroppingOntoItsSourceIsRefusedAndLeavesItWhole) {
    WriteTiff("page.tif", "w", 1, 1, 640, 320);
    std::filesystem::create_hard_link("page.tif", "link.tif");
    const std::string before = ReadFile("page.tif");
    for (const char* target : {"page.tif", "./page.tif", "link.tif"}) {
        for (short margin : {short(-1), short(0), short(10)}) {
            SCOPED_TRACE(std::string(target) + ", margin " + std::to_string(margin));
            EXPECT_EQ(crop_(Text("page.tif"), Text(target), margin), -318);
            EXPECT_EQ(ReadFile("page.tif"), before);
        }
    }
    EXPECT_EQ(crop_(Text("page.tif"), Text("other.tif"), 0), 1);
}

// A pipe named as a stored file is refused at once by every operation: nothing waits for a writer.
TEST_F(StoredFiles, APipeNamedAsAStoredFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo("pipe.tif", 0600), 0);
    char buffer[64];
    const struct {
        const char* name;
        std::function<short()> call;
        short expected;
    } cases[] = {
        {"copy", [&] { return copy_(Text("pipe.tif"), Text("copy.tif")); }, -103},
        {"crop whole", [&] { return crop_(Text("pipe.tif"), Text("crop.tif"), -1); }, -103},
        {"crop", [&] { return crop_(Text("pipe.tif"), Text("crop.tif"), 0); }, -103},
        {"page count", [&] { return pages_(Text("pipe.tif")); }, -105},
        {"code line read", [&] { return get_(Text("pipe.tif"), 1, buffer, short(sizeof buffer)); }, -315},
        {"code line set", [&] { return set_(Text("pipe.tif"), 1, Text("T1T"), 4, Text("set.tif")); }, -316},
        {"code line update", [&] { return update_(Text("pipe.tif"), Text("T1T"), 3); }, -103},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto call = std::async(std::launch::async, row.call);
        const bool answered = call.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        // A call that waits is let go: a writer comes, hands it a few pages of bytes and leaves.
        for (int tries = 0; !answered && tries < 50 &&
                            call.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
             ++tries) {
            const int writer = ::open("pipe.tif", O_RDWR | O_NONBLOCK);
            const std::string zeros(16384, '\0');
            EXPECT_GT(::write(writer, zeros.data(), zeros.size()), 0);
            ::close(writer);
        }
        EXPECT_TRUE(answered) << "the call waited on the pipe";
        EXPECT_EQ(call.get(), row.expected);
    }
    for (const char* output : {"copy.tif", "crop.tif", "set.tif"})
        EXPECT_FALSE(std::filesystem::exists(output)) << output;
}

} // namespace
