// The combined firmware file: building, loading, splitting, the FPGA hexadecimal text and the
// searches in the final firmware.

#include "BrenmarTestSupport.h"
#include "DeviceCoreSupport.h"
#include "Lq220FilesBuilderSplitter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using brenmar::test::PutWord;
using brenmar::test::ReadBytes;
using brenmar::test::Word;
using brenmar::test::WriteBytes;
using brenmar::test::WriteText;
using brm::CLq220FilesBuilderSplitter;

class FirmwareFileTest : public brenmar::test::BrenmarTest {
protected:
    static char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }
    // A 28416-free sample: parts of given sizes with recognisable bytes.
    static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }
    // The worked example: 1000-byte loader, 2000-byte final firmware, 300-byte FPGA part.
    void BuildExample() {
        WriteBytes("loader.bin", Pattern(1000, 1));
        WriteBytes("final.bin", Pattern(2000, 2));
        WriteText("fpga.hex", std::string(600, 'A'));
        ASSERT_EQ(m_file.BuildUniqueFile(C("combined.bin"), C("loader.bin"), C("final.bin"), C("fpga.hex"), nullptr,
                                         nullptr),
                  1);
    }
    // Firmware records holding `image` from address 0x100 on, 16 data bytes each.
    static std::vector<uint8_t> Records(const std::string& image) {
        std::vector<uint8_t> out;
        for (size_t at = 0; at < image.size(); at += 16) {
            const size_t n = std::min<size_t>(16, image.size() - at);
            const unsigned address = 0x100 + static_cast<unsigned>(at);
            out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0});
            for (size_t i = 0; i < 16; ++i)
                out.push_back(i < n ? static_cast<uint8_t>(image[at + i]) : 0);
        }
        return out;
    }
    // Loads a combined file whose final firmware holds `image`.
    void LoadFinal(const std::string& image) {
        WriteBytes("loader.bin", Records("loader"));
        WriteBytes("final.bin", Records(image));
        WriteText("fpga.hex", "00");
        ASSERT_EQ(m_file.BuildUniqueFile(C("c.bin"), C("loader.bin"), C("final.bin"), C("fpga.hex"), nullptr, nullptr), 1);
        ASSERT_EQ(m_file.LoadUniqueFile(C("c.bin")), 1);
    }

    CLq220FilesBuilderSplitter m_file;
};

TEST_F(FirmwareFileTest, BuildsTheWorkedExampleAndLoadsItBack) {
    BuildExample();
    const auto bytes = ReadBytes("combined.bin");
    ASSERT_EQ(bytes.size(), 3344u);
    const uint32_t expected[11] = {44, 44, 1000, 1044, 2000, 3044, 300, 3344, 0, 3344, 0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(Word(bytes, 4 * i), expected[i]) << "word " << i;

    CLq220FilesBuilderSplitter loaded;
    ASSERT_EQ(loaded.LoadUniqueFile(const_cast<char*>("combined.bin")), 1);
    EXPECT_EQ(loaded.GetFwLoaderSize(), 1000u);
    EXPECT_EQ(loaded.GetFwFinalSize(), 2000u);
    EXPECT_EQ(loaded.GetFpgaSize(), 300u);
    EXPECT_EQ(loaded.GetFpga2Data(), nullptr);
    EXPECT_EQ(loaded.GetFwEnergyStarData(), nullptr);
    EXPECT_EQ(std::memcmp(loaded.GetFwLoaderData(), Pattern(1000, 1).data(), 1000), 0);
    EXPECT_EQ(std::memcmp(loaded.GetFwFinalData(), Pattern(2000, 2).data(), 2000), 0);
    for (unsigned i = 0; i < 300; ++i)
        ASSERT_EQ(static_cast<uint8_t>(loaded.GetFpgaData()[i]), 0xAA);
    // Record parts end with an end record on the next record boundary, so a download stops there.
    EXPECT_EQ(loaded.GetFwLoaderData()[1000 + 3], 1);
    EXPECT_EQ(loaded.GetFwFinalData()[2000 + 3], 1);
}

TEST_F(FirmwareFileTest, AnOlderHeaderReadsItsMissingWordsAsZero) {
    BuildExample();
    auto bytes = ReadBytes("combined.bin");
    PutWord(bytes, 0, 28);
    PutWord(bytes, 28, 44);   // second FPGA part's offset and size, beyond the valid header
    PutWord(bytes, 32, 100);
    PutWord(bytes, 40, 100);
    WriteBytes("old.bin", bytes);
    ASSERT_EQ(m_file.LoadUniqueFile(C("old.bin")), 1);
    EXPECT_EQ(m_file.GetFpga2Size(), 0u);
    EXPECT_EQ(m_file.GetFwEnergyStarSize(), 0u);
    EXPECT_EQ(m_file.GetFpga2Data(), nullptr);
    EXPECT_EQ(m_file.GetFwEnergyStarData(), nullptr);
    EXPECT_EQ(m_file.GetFpgaSize(), 300u);
}

TEST_F(FirmwareFileTest, FpgaTextReadsBothCasesAndWritesUpperCase) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"01aF", {0x01, 0xAF}},
        {"12345", {0x12, 0x34, 0x50}},
        {"zz9g", {0x00, 0x90}},
        {"", {}},
    };
    for (const auto& c : cases) {
        WriteText("part.hex", c.text);
        unsigned size = 99;
        char* data = nullptr;
        ASSERT_EQ(m_file.LoadFpgaData(C("part.hex"), &size, &data), 1) << c.text;
        ASSERT_EQ(size, c.bytes.size()) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), c.bytes) << c.text;
        std::free(data);
    }
    std::vector<char> part = {0x01, static_cast<char>(0xAF)};
    char* data = part.data();
    ASSERT_EQ(m_file.SaveFpgaData(C("out.hex"), 2, &data), 1);
    const auto written = ReadBytes("out.hex");
    EXPECT_EQ(std::string(written.begin(), written.end()), "01AF");
    // A file that opens but cannot take the text is a failure, not a part written.
    EXPECT_EQ(m_file.SaveFpgaData(C("/dev/full"), 2, &data), 0);
    unsigned size = 0;
    EXPECT_EQ(m_file.LoadFpgaData(C("missing.hex"), &size, &data), 0);
    EXPECT_EQ(m_file.LoadFpgaData(nullptr, &size, &data), 0);
}

TEST_F(FirmwareFileTest, SplittingWritesEveryPartAndReportsAMissingOne) {
    BuildExample();
    EXPECT_EQ(m_file.EstractFiles(C("combined.bin"), C("l.out"), C("f.out"), C("p.out"), nullptr, nullptr), 1);
    EXPECT_EQ(ReadBytes("l.out"), Pattern(1000, 1));
    EXPECT_EQ(ReadBytes("f.out"), Pattern(2000, 2));
    const auto fpga = ReadBytes("p.out");
    EXPECT_EQ(std::string(fpga.begin(), fpga.end()), std::string(600, 'A'));

    std::filesystem::remove("l.out");
    EXPECT_EQ(m_file.EstractFiles(C("combined.bin"), C("l.out"), C("f.out"), C("p.out"), C("p2.out"), nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists("l.out"));
    EXPECT_FALSE(std::filesystem::exists("p2.out"));
    EXPECT_EQ(m_file.GetFwFinalSize(), 2000u);
    EXPECT_EQ(m_file.EstractFiles(C("combined.bin"), C("l.out"), C("f.out"), nullptr, nullptr, nullptr), 0);
}

TEST_F(FirmwareFileTest, ABuildWithAMissingPartWritesNothing) {
    WriteBytes("loader.bin", Pattern(10, 1));
    WriteText("fpga.hex", "00");
    EXPECT_EQ(m_file.BuildUniqueFile(C("out.bin"), C("loader.bin"), C("none.bin"), C("fpga.hex"), nullptr, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
    EXPECT_EQ(m_file.GetFwLoaderData(), nullptr);
    EXPECT_EQ(m_file.GetFwLoaderSize(), 0u);
}

// A build whose output finds no room (a file size limit stands for a full disk) fails and leaves
// the combined file it would have replaced as it was.
TEST_F(FirmwareFileTest, ABuildThatCannotBeWrittenWholeFailsAndKeepsTheOldFile) {
    BuildExample();
    const auto old = ReadBytes("combined.bin");
    WriteBytes("final.bin", Pattern(5000, 3));
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4000, 4000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(m_file.BuildUniqueFile(C("combined.bin"), C("loader.bin"), C("final.bin"), C("fpga.hex"), nullptr,
                                         nullptr),
                  0);
        EXPECT_EQ(m_file.GetFwFinalSize(), 5000u); // the parts stay loaded
        EXPECT_EQ(ReadBytes("combined.bin"), old);
        EXPECT_FALSE(std::filesystem::exists("combined.bin.tmp"));
    });
}

// Part files that a split or an FPGA save cannot write whole (a file size limit stands for a full
// disk) keep what they held: a cut loader or FPGA text would read back as a shorter, whole part.
TEST_F(FirmwareFileTest, PartFilesThatCannotBeWrittenWholeKeepTheirOldContents) {
    BuildExample();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const char* name : {"l.out", "f.out", "p.out", "q.hex"})
        WriteBytes(name, old);
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{500, 500};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(m_file.EstractFiles(C("combined.bin"), C("l.out"), C("f.out"), C("p.out"), nullptr, nullptr), 0);
        std::vector<char> part(300, 0x5A);
        char* data = part.data();
        EXPECT_EQ(m_file.SaveFpgaData(C("q.hex"), 300, &data), 0);
        for (const char* name : {"l.out", "f.out", "p.out", "q.hex"}) {
            EXPECT_EQ(ReadBytes(name), old) << name;
            EXPECT_FALSE(std::filesystem::exists(std::string(name) + ".tmp")) << name;
        }
    });
    // What fits is still written: each step of a split runs.
    brenmar::test::InAProcessOfItsOwn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1500, 1500};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(m_file.EstractFiles(C("combined.bin"), C("l.out"), C("f.out"), C("p.out"), nullptr, nullptr), 0);
        EXPECT_EQ(ReadBytes("l.out"), Pattern(1000, 1));
        EXPECT_EQ(ReadBytes("f.out"), old);
        const auto fpga = ReadBytes("p.out");
        EXPECT_EQ(std::string(fpga.begin(), fpga.end()), std::string(600, 'A'));
    });
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerReservesAddressSpace = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerReservesAddressSpace = true;
#else
constexpr bool kSanitizerReservesAddressSpace = false;
#endif
#else
constexpr bool kSanitizerReservesAddressSpace = false;
#endif

// An FPGA text or a combined file that finds no memory (an address-space limit stands for an
// exhausted heap) is refused with 0; nothing is written and a build keeps its parts loaded.
TEST_F(FirmwareFileTest, WritesWithoutMemoryForTheirBytesAnswerFailure) {
    if (kSanitizerReservesAddressSpace)
        GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes("q.hex", old);
    WriteBytes("c.bin", old);
    // Parts of 16 MiB each, the largest a combined file holds; 56 MiB loaded in all.
    const std::vector<uint8_t> big(16u << 20, 0x11);
    WriteBytes("loader.bin", big);
    WriteBytes("final.bin", big);
    WriteBytes("energy.bin", big);
    WriteText("fpga.hex", std::string(16u << 20, 'A'));
    brenmar::test::InAProcessOfItsOwn([&] {
        unsigned long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        ASSERT_NE(pages, 0u);
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (84u << 20);
        const rlimit limit{room, room};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        // The part is never read: its text cannot be had first.
        char byte = 0x5A;
        char* data = &byte;
        EXPECT_EQ(m_file.SaveFpgaData(C("q.hex"), 1u << 30, &data), 0);
        EXPECT_EQ(ReadBytes("q.hex"), old);
        EXPECT_EQ(m_file.BuildUniqueFile(C("c.bin"), C("loader.bin"), C("final.bin"), C("fpga.hex"), nullptr,
                                         C("energy.bin")),
                  0);
        EXPECT_EQ(m_file.GetFwEnergyStarSize(), 16u << 20);
        EXPECT_EQ(ReadBytes("c.bin"), old);
    });
}

TEST_F(FirmwareFileTest, AHeaderThatDoesNotFitTheFileIsRefused) {
    BuildExample();
    const auto good = ReadBytes("combined.bin");
    struct Case {
        const char* what;
        size_t word;
        uint32_t value;
    } cases[] = {
        {"final part past the end", 4, 2301},
        {"offset past the end", 3, 3000},
        {"size that wraps with the spare bytes", 2, 0xFFFFFF00u},
        {"offset that wraps with the size", 5, 0xFFFFFFF0u},
        {"second FPGA past the end", 8, 1},
        {"huge energy part", 10, 0x7FFFFFFFu},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        PutWord(bytes, 4 * c.word, c.value);
        WriteBytes("bad.bin", bytes);
        EXPECT_EQ(m_file.LoadUniqueFile(C("bad.bin")), 0) << c.what;
        EXPECT_EQ(m_file.GetFwFinalData(), nullptr) << c.what;
        EXPECT_EQ(m_file.GetFwFinalSize(), 0u) << c.what;
    }
    auto truncated = good;
    truncated.resize(3000);
    WriteBytes("short.bin", truncated);
    EXPECT_EQ(m_file.LoadUniqueFile(C("short.bin")), 0);
    EXPECT_EQ(m_file.LoadUniqueFile(C("absent.bin")), 0);
    EXPECT_EQ(m_file.GetFwLoaderData(), nullptr);
}

TEST_F(FirmwareFileTest, FindsTextsAcrossRecordHeadsInTheirOrder) {
    // "LQ240" has three characters at the end of the first record and two in the second.
    std::string image(13, '.');
    image += std::string("LQ240") + '\0' + "RE240" + '\0' + "CORE" + '\0' + "NOEND" + "xxxxxxxx";
    LoadFinal(image);
    char* cursor = nullptr;
    EXPECT_EQ(m_file.FwFinalSearchString(C("LQ240"), 5, &cursor), 1);
    // The cursor lies just after the NUL: one head (4 bytes) was stepped over.
    EXPECT_EQ(cursor - reinterpret_cast<char*>(m_file.GetFwFinalData()), 4 + 13 + 4 + 5 + 1);
    cursor = nullptr;
    EXPECT_EQ(m_file.FwFinalSearchString(C("NOEND"), 5, &cursor), 0);
    EXPECT_EQ(m_file.ChkFwFinalModel(C("CORE"), 4, C("RE240"), 5, C("LQ240"), 5), 1);
    EXPECT_EQ(m_file.ChkFwFinalModel(C("LQ240"), 5, C("RE240"), 5, C("CORE"), 4), 0);
    cursor = reinterpret_cast<char*>(m_file.GetFwFinalData()) - 1;
    EXPECT_EQ(m_file.FwFinalSearchString(C("LQ240"), 5, &cursor), 0);
}

// An empty text matches where the search starts; the NUL must follow there or one record head on.
// The 22x model check passes an empty third text for a board without a variant.
TEST_F(FirmwareFileTest, AnEmptyTextMatchesAtTheCursorWhenANulFollows) {
    LoadFinal(std::string("\0LQ220\0REL1\0", 12));
    char* const part = reinterpret_cast<char*>(m_file.GetFwFinalData());
    char* cursor = nullptr;
    EXPECT_EQ(m_file.FwFinalSearchString(C(""), 0, &cursor), 1);
    EXPECT_EQ(cursor, part + 5); // the first data byte, after the record head
    cursor = part + 10;          // the NUL after "LQ220"
    EXPECT_EQ(m_file.FwFinalSearchString(C(""), 0, &cursor), 1);
    EXPECT_EQ(cursor, part + 11);
    cursor = part + 5; // "LQ220": no NUL there nor 4 bytes on
    EXPECT_EQ(m_file.FwFinalSearchString(C(""), 0, &cursor), 0);
    EXPECT_EQ(m_file.ChkFwFinalModel(C("REL1"), 4, C("LQ220"), 5, C(""), 0), 1);
    cursor = nullptr;
    EXPECT_EQ(m_file.FwFinalSearchString(C("x"), -1, &cursor), 0);

    LoadFinal(std::string("LQ220\0REL1\0", 11));
    EXPECT_EQ(m_file.ChkFwFinalModel(C("REL1"), 4, C("LQ220"), 5, C(""), 0), 0);
}

TEST_F(FirmwareFileTest, FindsTheReleaseAfterTheMakerText) {
    struct Case {
        std::string image;
        std::string release;
    } cases[] = {
        {std::string(40, 'x') + "BRM Corp scanner firmware Rev.2.1.0.3" + '\0' + "tail", "Rev.2.1.0.3"},
        {std::string("VRK ") + "Rev.10.0.22.7", "Rev.10.0.22.7"},
        {std::string("BRM Corp ") + "Rev.2.1" + '\0', ""},
        {std::string("BRM Corp") + std::string(100, ' ') + "Rev.1.2.3.4" + '\0', ""},
        {std::string("no maker Rev.1.2.3.4") + '\0', ""},
    };
    for (const auto& c : cases) {
        LoadFinal(c.image);
        EXPECT_STREQ(m_file.FwFindVersion().GetBuffer(), c.release.c_str()) << c.image;
    }
    CLq220FilesBuilderSplitter empty;
    EXPECT_STREQ(empty.FwFindVersion().GetBuffer(), "");
}

// A record whose length byte is above 16 is skipped: its data neither lands in the image nor
// widens it, and the records after it still count.
TEST_F(FirmwareFileTest, TheReleaseSearchSkipsARecordLongerThanItsData) {
    const std::string text = std::string("BRM Corp firmware Rev.2.1.0.3") + '\0';
    std::vector<uint8_t> records = Records(text.substr(0, 16));
    // Over the maker text, and far beyond the image's end.
    for (const unsigned address : {0x100u, 0x9000u}) {
        records.insert(records.end(), {17, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0});
        records.insert(records.end(), 16, 'X');
    }
    std::vector<uint8_t> rest = Records(std::string(16, '.') + text.substr(16));
    records.insert(records.end(), rest.begin() + 20, rest.end());
    WriteBytes("loader.bin", Records("loader"));
    WriteBytes("final.bin", records);
    WriteText("fpga.hex", "00");
    ASSERT_EQ(m_file.BuildUniqueFile(C("c.bin"), C("loader.bin"), C("final.bin"), C("fpga.hex"), nullptr, nullptr), 1);
    ASSERT_EQ(m_file.LoadUniqueFile(C("c.bin")), 1);
    EXPECT_STREQ(m_file.FwFindVersion().GetBuffer(), "Rev.2.1.0.3");
}

} // namespace
