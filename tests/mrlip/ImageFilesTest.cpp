// Image files: the raw dump and its header, and BMP files exchanged with Leptonica and netpbm.
#include "FifoReleaser.h"
#include "MrlIp/Img.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using Mrl::tagIMAGEINFO;
using Mrl::Pixvo::CImgFile;

namespace {

uint32_t word(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Colour of pixel (x, y) as Leptonica reads the file, whatever its depth and palette.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::vector<Rgb> leptonicaColours(const std::string& path, int& width, int& height) {
    PIX* pix = pixRead(path.c_str());
    if (pix == nullptr)
        return {};
    PIX* rgb = pixConvertTo32(pix);
    width = int(pixGetWidth(rgb));
    height = int(pixGetHeight(rgb));
    std::vector<Rgb> colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(rgb, x, y, &r, &g, &b);
            colours.push_back({r, g, b});
        }
    pixDestroy(&rgb);
    pixDestroy(&pix);
    return colours;
}

// Runs a program with its standard output into a file; its exit status.
int runTo(const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small BMP by hand: the fields under test set, the rest consistent.
std::string bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t imageSize,
                const std::string& pixels, uint32_t colours = 0) {
    std::string h(54, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            h[at + i] = char(v >> (8 * i));
    };
    const uint32_t palette = 4 * (colours ? colours : (bits <= 8 ? 1u << bits : 0));
    h[0] = 'B';
    h[1] = 'M';
    put(2, uint32_t(54 + palette + pixels.size()), 4);
    put(10, 54 + palette, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    put(34, imageSize, 4);
    put(38, 11811, 4);
    put(42, 11811, 4);
    put(46, colours, 4);
    return h + std::string(palette, '\0') + pixels;
}

struct MrlImageFiles : ::testing::Test {
    TempDir dir;
};

} // namespace

TEST_F(MrlImageFiles, RawDumpRoundTripsWithItsHeaderOf13Words) {
    CImgFile image;
    ASSERT_TRUE(image.createImg(2, 3, 7, 10, 30, 8, 3, 0, 300, 200));
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = uint8_t(i * 7);
    const std::string path = dir.file("page000.mrl");
    ASSERT_TRUE(image.saveMrl(path.c_str()));
    const std::string bytes = readWhole(path);
    ASSERT_EQ(bytes.size(), 52u + 300u);
    const uint32_t expected[13] = {104, 0, 2, 3, 7, 10, 30, 300, 8, 3, 0, 300, 200};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(word(bytes, 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(std::memcmp(bytes.data() + 52, image.getImage(), 300), 0);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CImgFile back;
    ASSERT_TRUE(back.loadMrl(path.c_str()));
    tagIMAGEINFO a = *static_cast<tagIMAGEINFO*>(image), b = *static_cast<tagIMAGEINFO*>(back);
    a.lpImage = b.lpImage = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(std::memcmp(back.getImage(), image.getImage(), 300), 0);
    EXPECT_TRUE(image.compMrl(path.c_str()));

    // Another height with the same leading bytes still compares equal.
    CImgFile shorter;
    ASSERT_TRUE(shorter.createImg(2, 3, 7, 5, 30, 8, 3, 0, 300, 200));
    std::memcpy(shorter.getImage(), image.getImage(), 150);
    EXPECT_TRUE(shorter.compMrl(path.c_str()));
    shorter.getImage()[10] ^= 1;
    EXPECT_FALSE(shorter.compMrl(path.c_str()));

    tagIMAGEINFO header{};
    ASSERT_TRUE(CImgFile::loadImgInf(path.c_str(), &header));
    EXPECT_EQ(header.lSync, 30);
    const std::string inf = dir.file("desc.inf");
    ASSERT_TRUE(CImgFile::saveImgInf(inf.c_str(), static_cast<tagIMAGEINFO*>(image)));
    EXPECT_EQ(readWhole(inf), bytes.substr(0, 52));
    tagIMAGEINFO none{};
    EXPECT_FALSE(CImgFile::saveImgInf(inf.c_str(), &none));
    EXPECT_FALSE(CImgFile().saveMrl(dir.file("empty.mrl").c_str()));
}

// A description file cut part-way (a child whose file size limit is below its 52 bytes) answers
// false and leaves no file that could be read as a description.
TEST_F(MrlImageFiles, DescriptionFileCutPartWayAnswersFalseAndIsRemoved) {
    CImgFile image;
    ASSERT_TRUE(image.createImg(0, 0, 640, 400, 1920, 8, 3, 0, 300, 300));
    for (rlim_t limit : {rlim_t(20), rlim_t(51)}) {
        const std::string path = dir.file("cut" + std::to_string(limit) + ".inf");
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                _exit(3);
            _exit(CImgFile::saveImgInf(path.c_str(), static_cast<tagIMAGEINFO*>(image)) ? 1 : 0);
        }
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 1000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the writing child did not end";
        }
        ASSERT_TRUE(WIFEXITED(status)) << limit;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "answered true with " << limit << " bytes written";
        EXPECT_FALSE(std::filesystem::exists(path)) << limit;
        tagIMAGEINFO back{};
        EXPECT_FALSE(CImgFile::loadImgInf(path.c_str(), &back)) << limit;
    }
    // Room for the whole header: written and true.
    const std::string whole = dir.file("whole.inf");
    ASSERT_TRUE(CImgFile::saveImgInf(whole.c_str(), static_cast<tagIMAGEINFO*>(image)));
    EXPECT_EQ(readWhole(whole).size(), 52u);
}

TEST_F(MrlImageFiles, RawDumpLoadRefusesHeadersThatDisagreeWithTheFile) {
    CImgFile image;
    ASSERT_TRUE(image.createImg(10, 4, 8, 1, 0));
    const std::string path = dir.file("a.mrl");
    ASSERT_TRUE(image.saveMrl(path.c_str()));
    const std::string good = readWhole(path);
    auto patched = [&](size_t at, uint32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const std::pair<const char*, std::string> bad[] = {
        {"short pixels", good.substr(0, good.size() - 1)},
        {"short header", good.substr(0, 51)},
        {"size below the lines", patched(28, 20)},
        {"height beyond the size", patched(20, 400)},
        {"huge size", patched(28, 0xFFFFFFF0u)},
        {"zero width", patched(16, 0)},
    };
    for (const auto& [what, bytes] : bad) {
        writeWhole(path, bytes);
        CImgFile loaded;
        ASSERT_TRUE(loaded.createImg(2, 2, 8, 1, 0));
        EXPECT_FALSE(loaded.loadMrl(path.c_str())) << what;
        EXPECT_TRUE(loaded.isNull()) << what;
    }
    EXPECT_FALSE(CImgFile().loadMrl(dir.file("missing.mrl").c_str()));
}

TEST_F(MrlImageFiles, SavedBmpsReadByLeptonicaShowTheSameColours) {
    // Colour in pixel order and in plane order, gray, bilevel.
    CImgFile colour;
    ASSERT_TRUE(colour.createImg(3, 2, 8, 3, 0, 300, 300));
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::memcpy(colour.getImage(), rgb, 9);
    std::memcpy(colour.getImage() + 9, rgb + 9, 9);
    const std::string colourPath = dir.file("colour.bmp");
    ASSERT_TRUE(colour.saveBmp(colourPath.c_str()));
    int w = 0, h = 0;
    auto seen = leptonicaColours(colourPath, w, h);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(seen[i], (Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]})) << i;

    CImgFile planes;
    ASSERT_TRUE(planes.createImg(3, 2, 8, 3, 1, 300, 300));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                planes.getImage()[(y * 3 + c) * 3 + x] = rgb[(y * 3 + x) * 3 + c];
    const std::string planePath = dir.file("planes.bmp");
    ASSERT_TRUE(planes.saveBmp(planePath.c_str()));
    EXPECT_EQ(leptonicaColours(planePath, w, h), seen);

    CImgFile gray;
    ASSERT_TRUE(gray.createImg(5, 1, 8, 1, 0, 200, 200));
    const uint8_t levels[] = {0, 1, 128, 254, 255};
    std::memcpy(gray.getImage(), levels, 5);
    const std::string grayPath = dir.file("gray.bmp");
    ASSERT_TRUE(gray.saveBmp(grayPath.c_str()));
    seen = leptonicaColours(grayPath, w, h);
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const int v = std::min(255, levels[i] * 256 / 255);
        EXPECT_EQ(seen[i], (Rgb{v, v, v})) << i;
    }

    // Bilevel: saveBmp writes 0 black and 1 white, save_bmp 0 white and 1 black.
    CImgFile bits;
    ASSERT_TRUE(bits.createImg(9, 1, 1, 1, 0, 300, 300));
    bits.getImage()[0] = 0xA0;
    bits.getImage()[1] = 0x80;
    const std::string bitsPath = dir.file("bits.bmp");
    ASSERT_TRUE(bits.saveBmp(bitsPath.c_str()));
    seen = leptonicaColours(bitsPath, w, h);
    ASSERT_EQ(seen.size(), 9u);
    const bool set[9] = {true, false, true, false, false, false, false, false, true};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(seen[i].r, set[i] ? 255 : 0) << i;
    const std::string plainPath = dir.file("plain.bmp");
    ASSERT_EQ(save_bmp(plainPath.c_str(), bits.getImage(), 9, 1, 300, 300, 1, bits.getSync()), 0);
    seen = leptonicaColours(plainPath, w, h);
    ASSERT_EQ(seen.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(seen[i].r, set[i] ? 0 : 255) << i;

    const std::string plainColour = dir.file("plain-colour.bmp");
    ASSERT_EQ(save_bmp(plainColour.c_str(), colour.getImage(), 3, 2, 300, 300, 24, 9), 0);
    EXPECT_EQ(leptonicaColours(plainColour, w, h), leptonicaColours(colourPath, w, h));
    const std::string plainGray = dir.file("plain-gray.bmp");
    ASSERT_EQ(save_bmp(plainGray.c_str(), gray.getImage(), 5, 1, 300, 300, 8, 5), 0);
    seen = leptonicaColours(plainGray, w, h);
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(seen[i], (Rgb{levels[i], levels[i], levels[i]})) << i;
    EXPECT_EQ(save_bmp(plainGray.c_str(), gray.getImage(), 5, 1, 300, 300, 16, 5), -1);
    EXPECT_EQ(save_bmp(plainGray.c_str(), gray.getImage(), 5, 0, 300, 300, 8, 5), -1);
    struct stat st{};
    ASSERT_EQ(::stat(plainGray.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(CImgFile().saveBmp(dir.file("none.bmp").c_str()));
    EXPECT_FALSE(colour.saveJpg(dir.file("x.jpg").c_str(), 80));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.jpg")));
}

// A pipe or a device where an image is to be written: each writer fails at once.
TEST_F(MrlImageFiles, WritersRefuseAPipeOrADeviceInTheFilesPlace) {
    CImgFile gray;
    ASSERT_TRUE(gray.createImg(5, 1, 8, 1, 0, 200, 200));
    const std::string pipe = dir.file("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = dir.file("device.bmp");
    std::filesystem::create_symlink("/dev/null", device);
    for (const std::string& path : {pipe, device}) {
        bool saved = true;
        int plain = 0;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(path, [&] { saved = gray.saveBmp(path.c_str()); }))
            << path;
        EXPECT_FALSE(saved) << path;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(path, [&] {
            plain = save_bmp(path.c_str(), gray.getImage(), 5, 1, 300, 300, 8, 5);
        })) << path;
        EXPECT_EQ(plain, -1) << path;
    }
}

TEST_F(MrlImageFiles, LoadBmpReadsLeptonicaAndNetpbmFiles) {
    PIX* pix = pixCreate(5, 3, 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pixSetRGBPixel(pix, x, y, 40 * x, 60 * y, 200 - 10 * x);
    const std::string leptPath = dir.file("lept.bmp");
    ASSERT_EQ(pixWrite(leptPath.c_str(), pix, IFF_BMP), 0);
    pixDestroy(&pix);
    CImgFile image;
    ASSERT_TRUE(image.loadBmp(leptPath.c_str()));
    ASSERT_EQ(image.getWidth(), 5);
    ASSERT_EQ(image.getHeight(), 3);
    EXPECT_EQ(image.getSync(), 16);
    EXPECT_EQ(image.getBpp(), 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = image.getImage() + y * 16 + 3 * x;
            EXPECT_EQ(p[0], 200 - 10 * x);
            EXPECT_EQ(p[1], 60 * y);
            EXPECT_EQ(p[2], 40 * x);
        }

    // A netpbm colour file of width 3 (line length 12) and a gray one.
    const std::string ppm = dir.file("in.ppm");
    writeWhole(ppm, std::string("P6\n3 2\n255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                                               "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12",
                                                               18));
    const std::string fromPpm = dir.file("ppm.bmp");
    ASSERT_EQ(runTo({"ppmtobmp", "-bpp", "24", ppm}, fromPpm), 0);
    ASSERT_TRUE(image.loadBmp(fromPpm.c_str()));
    EXPECT_EQ(image.getSync(), 12);
    EXPECT_EQ(image.getImage()[0], 3);
    EXPECT_EQ(image.getImage()[2], 1);
    EXPECT_EQ(image.getImage()[12 + 8], 0x10);
    const std::string pgm = dir.file("in.pgm");
    writeWhole(pgm, std::string("P5\n4 2\n255\n") + std::string("\x00\x40\x80\xff\x10\x20\x30\x40", 8));
    const std::string fromPgm = dir.file("pgm.bmp");
    ASSERT_EQ(runTo({"ppmtobmp", "-bpp", "8", pgm}, fromPgm), 0);
    ASSERT_TRUE(image.loadBmp(fromPgm.c_str()));
    EXPECT_EQ(image.getBpp(), 8);
    // Palette indices as stored: netpbm's palette for this file maps each index to its gray.
    int w = 0, h = 0;
    const auto colours = leptonicaColours(fromPgm, w, h);
    ASSERT_EQ(colours.size(), 8u);
    EXPECT_EQ(colours[3], (Rgb{255, 255, 255}));
    EXPECT_EQ(image.getSync(), 4);
}

TEST_F(MrlImageFiles, LoadBmpRefusesWhatItCannotHold) {
    const std::string path = dir.file("t.bmp");
    const std::string line3(12, '\x11');
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    const Case cases[] = {
        {"24-bit width 3", bmp(3, 1, 24, 0, 12, line3), true},
        {"top-down", bmp(3, -1, 24, 0, 12, line3), false},
        {"compressed", bmp(3, 1, 24, 1, 12, line3), false},
        {"16 bits", bmp(3, 1, 16, 0, 8, std::string(8, '\0')), false},
        {"32 bits", bmp(3, 1, 32, 0, 12, line3), false},
        {"zero width", bmp(0, 1, 24, 0, 12, line3), false},
        {"lines beyond the file", bmp(3, 4, 24, 0, 48, line3), false},
        {"huge header dimensions", bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, line3), false},
        {"not BM", "XY" + bmp(3, 1, 24, 0, 12, line3).substr(2), false},
        {"truncated header", bmp(3, 1, 24, 0, 12, line3).substr(0, 40), false},
    };
    for (const Case& c : cases) {
        writeWhole(path, c.bytes);
        CImgFile image;
        EXPECT_EQ(image.loadBmp(path.c_str()), c.loads) << c.what;
        EXPECT_EQ(image.isNull(), !c.loads) << c.what;
    }
    // An image-size field of 0 (allowed for uncompressed files) reads lines of the format's length.
    writeWhole(path, bmp(3, 2, 24, 0, 0, line3 + std::string(12, '\x22')));
    CImgFile image;
    ASSERT_TRUE(image.loadBmp(path.c_str()));
    EXPECT_EQ(image.getSync(), 12);
    EXPECT_EQ(image.getImage()[0], 0x22);
    EXPECT_EQ(image.getImage()[12], 0x11);
    EXPECT_EQ(image.getXResolution(), 300);
    // A stored line longer than the image's: the rest of each stored line is skipped.
    writeWhole(path, bmp(3, 2, 24, 0, 32, std::string(16, '\x33') + std::string(16, '\x44')));
    ASSERT_TRUE(image.loadBmp(path.c_str()));
    EXPECT_EQ(image.getImage()[0], 0x44);
    EXPECT_EQ(image.getImage()[12], 0x33);
}
