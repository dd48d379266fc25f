// WriteText and WriteBmp when a block they need cannot be had. The program replaces the allocator
// (FailingAllocator.h), so it stands alone; the refusals of WriteText come before any drawing, and
// WriteBmp only decodes and copies, so it needs no display.

#include "EventLog.h"
#include "FailingAllocator.h"
#include "cmn.h"
#include "virtualendorsement.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/imagbmp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Log lines kept in a fixed block, so that an armed failure meets only the code under test.
char g_Lines[1 << 16];
size_t g_Used = 0;

void KeepLine(char* line) {
    const size_t length = strnlen(line, 2048);
    if (g_Used + length + 2 > sizeof g_Lines)
        return;
    std::memcpy(g_Lines + g_Used, line, length);
    g_Used += length;
    g_Lines[g_Used++] = '\n';
    g_Lines[g_Used] = '\0';
}

size_t CountLines(const char* text) {
    size_t count = 0;
    for (const char* at = std::strstr(g_Lines, text); at != nullptr; at = std::strstr(at + 1, text))
        ++count;
    return count;
}

// A packed bitmap of the given depth: header, palette below 24 bits, rows padded to 4 bytes.
std::vector<unsigned char> Bitmap(int width, int height, uint16_t bits) {
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t palette = bits < 24 ? (size_t(1) << bits) * 4 : 0;
    std::vector<unsigned char> dib(40 + palette + stride * size_t(height), 0x5A);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    dib[12] = 1;
    dib[13] = 0;
    dib[14] = uint8_t(bits);
    dib[15] = uint8_t(bits >> 8);
    put32(16, 0);
    put32(20, uint32_t(stride * size_t(height)));
    put32(24, 7874);
    put32(28, 7874);
    return dib;
}

TEST(WriteTextAllocation, ABlockThatCannotBeHadRefusesTheAreaAndLeavesTheImage) {
    struct Case {
        const char* name;
        uint16_t bits;
        long failing; // the allocation that fails, counted from the call; -1 none
        const char* line;
    } cases[] = {
        {"the working image's pixels", 8, 0, "-> ERROR  : VirtualEndorsement::WriteText: internal error"},
        {"nothing fails, a depth that is not managed", 16, -1,
         "-> ERROR  : VirtualEndorsement::WriteText: unmanaged destination bitmap depth (16)"},
    };
    cmnDisableLog();
    cmnSetLogCallback(&KeepLine);
    EventLog log(1);
    VirtualEndorsement ve(&log);
    char text[] = "Deposited 2024-05-01, branch 7";
    ENDORSEMENT_AREA_DATA data{};
    data.text = text;
    ASSERT_TRUE(ve.SetData(0, &data));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> dib = Bitmap(40, 30, c.bits);
        const std::vector<unsigned char> before = dib;
        g_Used = 0;
        g_Lines[0] = '\0';
        bool drawn = true;
        {
            failalloc::Armed armed(c.failing);
            drawn = ve.WriteText(dib.data(), 0, nullptr);
        }
        EXPECT_FALSE(drawn);
        EXPECT_EQ(CountLines(c.line), 1u) << g_Lines;
        EXPECT_EQ(CountLines("-> ERROR"), 1u) << g_Lines;
        EXPECT_EQ(CountLines("VE WriteText(0, 0x"), 1u) << g_Lines;
        EXPECT_TRUE(dib == before);
    }
    cmnSetLogCallback(nullptr);
}

// A 24-bit bitmap file of 12 x 6 pixels without a resolution: black but for a white first column.
std::string WriteBitmapFile() {
    const int width = 12, height = 6, stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + size_t(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    put32(34, uint32_t(stride * height));
    for (int y = 0; y < height; ++y)
        std::memset(&file[54 + size_t(y) * stride], 0xFF, 3);
    char name[] = "/tmp/ve-bitmap-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    return name;
}

// The working image is the last block a drawing asks for; when it cannot be had the area is
// refused with its line and the image keeps every byte. (Failing the toolkit's own blocks instead
// would only show the toolkit's leaks under it.)
TEST(WriteBmpAllocation, AWorkingImageThatCannotBeHadRefusesTheAreaAndLeavesTheImage) {
    // The toolkit's own module adds the bitmap reader when it starts; this program does not start it.
    if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr)
        wxImage::AddHandler(new wxBMPHandler);
    cmnDisableLog();
    cmnSetLogCallback(&KeepLine);
    const std::string path = WriteBitmapFile();
    EventLog log(1);
    VirtualEndorsement ve(&log);
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ENDORSEMENT_AREA_DATA data{};
    data.bitmap = name.data();
    ASSERT_TRUE(ve.SetData(0, &data));
    const std::vector<unsigned char> before = Bitmap(400, 300, 8);
    // How many blocks a whole drawing asks for.
    std::vector<unsigned char> drawnWhole = before;
    constexpr long kMany = 1000000;
    long asked = 0;
    {
        failalloc::Armed armed(kMany);
        ASSERT_TRUE(ve.WriteBmp(drawnWhole.data(), 0));
        asked = kMany - failalloc::g_allocations.load();
    }
    ASSERT_FALSE(drawnWhole == before);
    ASSERT_GT(asked, 0);
    std::vector<unsigned char> dib = before;
    g_Used = 0;
    g_Lines[0] = '\0';
    bool drawn = true;
    {
        failalloc::Armed armed(asked - 1);
        drawn = ve.WriteBmp(dib.data(), 0);
        EXPECT_TRUE(armed.fired());
    }
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(dib == before);
    EXPECT_EQ(CountLines("-> ERROR  : VirtualEndorsement::WriteBmp: internal error"), 1u) << g_Lines;
    EXPECT_EQ(CountLines("-> ERROR"), 1u) << g_Lines;
    unlink(path.c_str());
    cmnSetLogCallback(nullptr);
}

} // namespace
