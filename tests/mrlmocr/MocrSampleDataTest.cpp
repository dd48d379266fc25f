// Recorded waveforms kept in files: the three forms read, the record form written, and files whose
// counts do not fit refused.
#include "MrlMicr/MrlMicr.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlShared/MrlException.h"
#include "MrlWinFixture.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mrlmocr::test {
namespace {

using SampleData = mrlwin::test::MrlWinTest;

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

template <class T> void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

long LoadCode(CMicrData& data, const std::string& path) {
    try {
        data.Load(path.c_str());
    } catch (CMrlException* e) {
        const long code = e->GetError();
        delete e;
        return code;
    }
    return 0;
}

TEST_F(SampleData, TheOldFormLoadsAsThreeChannelsOfFiftyMicrometres) {
    std::vector<uint8_t> bytes(128 + 900, 0);
    std::memcpy(bytes.data(), "MICR", 4);
    Put<uint16_t>(bytes, 16, 900);
    for (size_t i = 0; i < 900; ++i)
        bytes[128 + i] = static_cast<uint8_t>(i);
    const std::string path = file("old.dat");
    Write(path, bytes);
    CMicrData data;
    ASSERT_EQ(LoadCode(data, path), 0);
    tagMOCR_MICRDATA record{};
    data.GetMicrData(&record);
    EXPECT_EQ(data.GetFont(), 13);
    EXPECT_EQ(record.dwSize, 72u);
    EXPECT_EQ(record.lDataLength, 900);
    EXPECT_EQ(record.lChannel, 3);
    EXPECT_EQ(record.lMicroMeterPerSample, 50);
    EXPECT_EQ(record.lVoidMicroMeter, 5500);
    ASSERT_NE(record.lpData, nullptr);
    EXPECT_EQ(record.lpData[899], static_cast<uint8_t>(899));

    // Saved in the record form and read back: the same record and samples.
    const std::string saved = file("saved.dat");
    data.Save(saved.c_str());
    CMicrData again;
    ASSERT_EQ(LoadCode(again, saved), 0);
    tagMOCR_MICRDATA back{};
    again.GetMicrData(&back);
    EXPECT_EQ(back.lDataLength, 900);
    EXPECT_EQ(back.lVoidMicroMeter, 5500);
    EXPECT_EQ(std::memcmp(back.lpData, record.lpData, 900), 0);
    EXPECT_EQ(again.GetFont(), 0) << "the record form carries no font";
}

TEST_F(SampleData, TheRecordAndInputFormsTakeTheirSamplesAfterTheHeader) {
    std::vector<uint8_t> record(100, 7);
    Put<uint32_t>(record, 0, 72);
    Put<long>(record, 16, 28);
    Put<long>(record, 32, 3);
    Put<long>(record, 40, 50);
    Write(file("record.dat"), record);
    CMicrData data;
    ASSERT_EQ(LoadCode(data, file("record.dat")), 0);
    tagMOCR_MICRDATA read{};
    data.GetMicrData(&read);
    EXPECT_EQ(read.lDataLength, 28);
    EXPECT_EQ(read.lpData[27], 7);

    std::vector<uint8_t> input(88 + 10, 9);
    Put<uint32_t>(input, 0, 88);
    Put<long>(input, 8, 7);
    Put<long>(input, 16, 10);
    Put<long>(input, 32, 50);
    Put<long>(input, 40, 3);
    Write(file("input.dat"), input);
    ASSERT_EQ(LoadCode(data, file("input.dat")), 0);
    data.GetMicrData(&read);
    EXPECT_EQ(data.GetFont(), 7);
    EXPECT_EQ(read.lDataLength, 10);
    EXPECT_EQ(read.lChannel, 3);
}

TEST_F(SampleData, FilesWhoseCountsDoNotFitAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const auto record = [](long length, long channels, long um, size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        Put<uint32_t>(bytes, 0, 72);
        Put<long>(bytes, 16, length);
        Put<long>(bytes, 32, channels);
        Put<long>(bytes, 40, um);
        return bytes;
    };
    std::vector<uint8_t> oldShort(100, 0);
    std::memcpy(oldShort.data(), "MICR", 4);
    std::vector<uint8_t> oldCount(128 + 10, 0);
    std::memcpy(oldCount.data(), "MICR", 4);
    Put<uint16_t>(oldCount, 16, 11);
    std::vector<uint8_t> other(100, 0);
    Put<uint32_t>(other, 0, 40);
    const Case cases[] = {
        {"unknown first word", other},
        {"old form under 128 bytes", oldShort},
        {"old form count past the end", oldCount},
        {"record form under 72 bytes", record(1, 3, 50, 60)},
        {"length past the end", record(29, 3, 50, 100)},
        {"negative length", record(-1, 3, 50, 100)},
        {"no samples", record(0, 3, 50, 100)},
        {"no channel", record(28, 0, 50, 100)},
        {"no sample length", record(28, 3, 0, 100)},
    };
    for (const Case& c : cases) {
        Write(file("bad.dat"), c.bytes);
        CMicrData data;
        EXPECT_EQ(LoadCode(data, file("bad.dat")), 7) << c.name;
    }
    CMicrData data;
    EXPECT_NE(LoadCode(data, file("missing.dat")), 0);
    EXPECT_EQ(LoadCode(data, std::string()), 1) << "an empty name cannot be opened";
    tagMOCR_MICRDATA fresh{};
    fresh.lDataLength = 5;
    CMicrData empty;
    empty.GetMicrData(&fresh);
    EXPECT_EQ(fresh.lDataLength, 0);
    EXPECT_EQ(fresh.lpData, nullptr);
}

// The file system takes the bytes into the stream's buffer and refuses them on the way out: the
// save fails instead of answering success over a cut file.
TEST_F(SampleData, ASaveTheDiskRefusesIsAFailure) {
    std::vector<uint8_t> bytes(128 + 900, 7);
    std::memcpy(bytes.data(), "MICR", 4);
    Put<uint16_t>(bytes, 16, 900);
    Write(file("old.dat"), bytes);
    CMicrData data;
    ASSERT_EQ(LoadCode(data, file("old.dat")), 0);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    long code = 0;
    try {
        data.Save(file("full.dat").c_str());
    } catch (CMrlException* e) {
        code = e->GetError();
        delete e;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(code, 0);
}

// A save cut part-way over an older recording leaves the older one byte for byte, and no cut copy
// beside it.
TEST_F(SampleData, ASaveCutPartWayKeepsTheOlderRecording) {
    std::vector<uint8_t> older(128 + 300, 5);
    std::memcpy(older.data(), "MICR", 4);
    Put<uint16_t>(older, 16, 300);
    Write(file("kept.dat"), older);
    std::vector<uint8_t> bytes(128 + 900, 7);
    std::memcpy(bytes.data(), "MICR", 4);
    Put<uint16_t>(bytes, 16, 900);
    Write(file("new.dat"), bytes);
    CMicrData data;
    ASSERT_EQ(LoadCode(data, file("new.dat")), 0);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    long code = 0;
    try {
        data.Save(file("kept.dat").c_str());
    } catch (CMrlException* e) {
        code = e->GetError();
        delete e;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(code, 0);
    std::ifstream in(file("kept.dat"), std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, older);
    size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file("kept.dat")).parent_path()))
        copies += entry.path().filename().string().find("kept.dat") != std::string::npos;
    EXPECT_EQ(copies, 1u);
}

// A save over an existing recording is that file rewritten: its mode and its other names stay, and
// where nothing can be written beside it, it is written in place.
TEST_F(SampleData, ASaveOverAnExistingFileKeepsItsModeAndLinks) {
    std::vector<uint8_t> bytes(128 + 40, 0);
    std::memcpy(bytes.data(), "MICR", 4);
    Put<uint16_t>(bytes, 16, 40);
    Write(file("source.dat"), bytes);
    CMicrData data;
    ASSERT_EQ(LoadCode(data, file("source.dat")), 0);
    const auto size = [](const std::string& path) { return std::filesystem::file_size(path); };
    struct Case {
        const char* what;
        bool linked;
        bool nothingBeside;
    };
    for (const Case& c : {Case{"a shared file", false, false}, Case{"a file of two names", true, false},
                          Case{"a file with no room beside it", false, true}}) {
        const std::string target = file("target.dat"), other = file("other.dat");
        std::filesystem::remove(target), std::filesystem::remove(other);
        std::filesystem::remove_all(target + ".saving");
        Write(target, {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
        if (c.linked) {
            ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
        }
        if (c.nothingBeside)
            std::filesystem::create_directory(target + ".saving");
        long code = 0;
        try {
            data.Save(target.c_str());
        } catch (CMrlException* e) {
            code = e->GetError();
            delete e;
        }
        EXPECT_EQ(code, 0) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 0777, 0664u) << c.what;
        EXPECT_EQ(size(target), 72u + 40u) << c.what;
        if (c.linked) {
            EXPECT_EQ(size(other), 72u + 40u) << c.what << ": the other name sees the new recording";
        }
        std::filesystem::remove_all(target + ".saving");
    }
}

// The record always tells the buffer's length: a buffer made anew or freed after a load is what a
// later save writes, never more bytes than the buffer holds.
TEST_F(SampleData, TheRecordFollowsTheBufferItDescribes) {
    std::vector<uint8_t> bytes(128 + 900, 0);
    std::memcpy(bytes.data(), "MICR", 4);
    Put<uint16_t>(bytes, 16, 900);
    for (size_t i = 0; i < 900; ++i)
        bytes[128 + i] = static_cast<uint8_t>(i | 1);
    Write(file("old.dat"), bytes);
    struct Case {
        const char* what;
        long allocate; // -1: the buffer is freed
        long length;
    };
    for (const Case& c : {Case{"a buffer of 10 bytes", 10, 10}, Case{"a freed buffer", -1, 0}}) {
        CMicrData data;
        ASSERT_EQ(LoadCode(data, file("old.dat")), 0);
        if (c.allocate >= 0)
            data.AllocBuf(c.allocate);
        else
            data.ClearBuf();
        tagMOCR_MICRDATA record{};
        data.GetMicrData(&record);
        EXPECT_EQ(record.lDataLength, c.length) << c.what;
        EXPECT_EQ(record.lpData == nullptr, c.allocate < 0) << c.what;
        const std::string saved = file("saved.dat");
        data.Save(saved.c_str());
        std::ifstream in(saved, std::ios::binary);
        const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(after.size(), 72u + static_cast<size_t>(c.length)) << c.what;
        long stored = 0;
        std::memcpy(&stored, after.data() + 16, sizeof stored);
        EXPECT_EQ(stored, c.length) << c.what;
        EXPECT_EQ(std::count(after.begin() + 72, after.end(), 0), c.length) << c.what << ": new bytes are 0";
    }
}

} // namespace
} // namespace mrlmocr::test
