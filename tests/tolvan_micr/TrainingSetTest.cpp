// Training sets: the generated files, reading them back, the refusal of damaged or inconsistent
// files and buffers, the shared list of the MULTI interface, the fall-backs and the text dumps.

#include "FifoReleaser.h"
#include "LinkedList.h"
#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "OsTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <vector>

using namespace micrtest;
using pellix::test::TempHomeTest;

namespace {

const unsigned int kSamplesPerClass[14] = {1000, 1000, 1000, 1000, 1000, 1000, 1000,
                                           1000, 1000, 1000, 1000, 1000, 1000, 1000};

class TrainingSetTest : public TempHomeTest {
protected:
    tolvan::test::LogCapture capture;
    EventLog log{1};

    unsigned int ListEntries() { return TrainingList() ? TrainingList()->GetItemCnt() : 0; }
    _trnitem* Entry(unsigned int family, unsigned int head, unsigned int matrix) {
        _trnitem* entry = nullptr;
        unsigned int position = 0;
        return find_training_set(TrainingList(), &entry, int(family), head, matrix, &position) ? entry
                                                                                               : nullptr;
    }
    std::filesystem::path Copy(const std::vector<unsigned char>& bytes, const char* name = "set.dat") {
        auto path = home() / name;
        WriteBytes(path, bytes);
        return path;
    }
    // The current single set written back as a file with the generator's header words.
    std::vector<unsigned char> WriteCurrent(unsigned int family, unsigned int head, unsigned int components) {
        auto path = home() / "written.dat";
        EXPECT_EQ(1, MQWrite_trn_on_binfile(path.c_str(), family, 1, head, 1, components, 100,
                                            kSamplesPerClass, nullptr));
        return ReadBytes(path);
    }
};

TEST_F(TrainingSetTest, GeneratedFilesHaveTheFileLayoutAndATrailingZlibCrc) {
    struct Case {
        const char* path;
        size_t size;
        uint32_t family, components;
    };
    for (const Case& c :
         {Case{MICR_TRAINING_SET, 760356, 0, 12}, Case{MICR_QMARK_TRAINING_SET, 1782900, 2, 30}}) {
        SCOPED_TRACE(c.path);
        auto bytes = ReadBytes(c.path);
        ASSERT_EQ(c.size, bytes.size());
        uint32_t stored = GetWord(bytes, (bytes.size() - 4) / 4);
        EXPECT_EQ(uint32_t(crc32(0L, bytes.data(), uInt(bytes.size() - 4))), stored);
        EXPECT_EQ(c.size, GetWord(bytes, 0));
        EXPECT_EQ(c.family, GetWord(bytes, 1));
        EXPECT_EQ(1u, GetWord(bytes, 3));
        EXPECT_EQ(c.components, GetWord(bytes, 5));
        EXPECT_EQ(100u, GetWord(bytes, 6));
        for (int w = 7; w <= 20; ++w)
            EXPECT_EQ(1000u, GetWord(bytes, size_t(w)));
        for (int w = 21; w < 64; ++w)
            EXPECT_EQ(0u, GetWord(bytes, size_t(w)));
        // Labels in class order.
        size_t labels = (bytes.size() - 4) / 4 - 14000;
        EXPECT_EQ(1u, GetWord(bytes, labels));
        EXPECT_EQ(14u, GetWord(bytes, labels + 13999));
    }
}

// The device's built-in set is the head's answer to real characters: its first class's mean frame
// begins 96.91, 93.86, 85.12, 71.8, 55.29 (1.000, 0.969, 0.878, 0.741, 0.571 of its first value). The
// generated sets' first class begins the same way: each value within 0.01 of the reference as a
// share of the first and within 0.3 of it on the scale of 100, and the mean peaks at its first
// sample as the device's does.
TEST_F(TrainingSetTest, TheFirstClassMeanFrameBeginsAsTheDevicesBuiltInSet) {
    const double reference[5] = {96.91, 93.86, 85.12, 71.8, 55.29};
    for (const char* path : {MICR_TRAINING_SET, MICR_QMARK_TRAINING_SET}) {
        SCOPED_TRACE(path);
        const auto bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), 256 + 100 * sizeof(double));
        double mean[100];
        memcpy(mean, bytes.data() + 256, sizeof mean);
        for (int i = 0; i < 5; ++i) {
            printf("%.2f (%.4f of the first; the device's %.4f)\n", mean[i], mean[i] / mean[0],
                   reference[i] / reference[0]);
            EXPECT_NEAR(reference[i] / reference[0], mean[i] / mean[0], 0.01) << i;
            EXPECT_NEAR(reference[i], mean[i], 0.3) << i;
        }
        EXPECT_EQ(mean, std::max_element(mean, mean + 100,
                                         [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
    }
}

TEST_F(TrainingSetTest, AFileReadsBackEqualToItselfAndToTheBuiltInSet) {
    const auto original = ReadBytes(MICR_TRAINING_SET);
    ASSERT_EQ(1, MQSetTrainingSet(0, 1, MICR_TRAINING_SET, 1, 1, &log));
    EXPECT_TRUE(capture.contains("RIRAVIZE - Training from file \"" + std::string(MICR_TRAINING_SET) + "\""));
    EXPECT_TRUE(capture.contains(
        "RIRAVIZE - HEADER : Alg ver 1, Head ver 1, Matr ver 1, Comps 12, FrameLen 100, Samples 14000"));
    EXPECT_EQ(original, WriteCurrent(0, 1, 12));

    // The built-in Scryon X set holds the same data.
    ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 1, &log));
    EXPECT_TRUE(capture.contains("RIRAVIZE - SCRYONX DEFAULT training loaded"));
    EXPECT_EQ(original, WriteCurrent(0, 1, 12));

    // The same through a memory buffer and the Q:Mark file.
    ASSERT_EQ(1, MQSetTrainingSet(0, 1, original.data(), 0, 1, &log));
    EXPECT_EQ(original, WriteCurrent(0, 1, 12));
    const auto qmark = ReadBytes(MICR_QMARK_TRAINING_SET);
    ASSERT_EQ(1, MQSetTrainingSet(2, 1, MICR_QMARK_TRAINING_SET, 1, 1, &log));
    EXPECT_EQ(qmark, WriteCurrent(2, 1, 30));
    EXPECT_EQ(1, MQFreeBufferTrainingSet());
}

TEST_F(TrainingSetTest, TheMultiInterfaceSharesAFileEntryUntilItsLastRelease) {
    unsigned int matrix = 99, head = 99, family = 99;
    ASSERT_EQ(1, MQSetTrainingSetMULTI(0, 1, &matrix, MICR_TRAINING_SET, 1, 1, &head, &family, &log));
    EXPECT_EQ(1u, matrix);
    EXPECT_EQ(1u, head);
    EXPECT_EQ(0u, family);
    unsigned int matrix2 = 0, head2 = 0, family2 = 0;
    ASSERT_EQ(1, MQSetTrainingSetMULTI(0, 1, &matrix2, MICR_TRAINING_SET, 1, 1, &head2, &family2, &log));
    EXPECT_EQ(1u, ListEntries());
    ASSERT_NE(nullptr, Entry(0, 1, 1));
    EXPECT_EQ(2u, Entry(0, 1, 1)->use_count);
    EXPECT_EQ(1ull, Entry(0, 1, 1)->owns_rows);

    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(0, 1, 1));
    ASSERT_NE(nullptr, Entry(0, 1, 1));
    EXPECT_EQ(1u, Entry(0, 1, 1)->use_count);
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(0, 1, 1));
    EXPECT_EQ(nullptr, Entry(0, 1, 1));
    EXPECT_EQ(0u, ListEntries());
    EXPECT_EQ(0, MQFreeBufferTrainingSetMULTI(0, 1, 1));
}

TEST_F(TrainingSetTest, BuiltInSetsEnterTheListUnderHeadAndMatrixZero) {
    EXPECT_EQ(1, loadSetTrainingMULTI(nullptr, 0, 0, nullptr, 0, nullptr));
    ASSERT_NE(nullptr, Entry(0, 0, 0));
    EXPECT_EQ(0ull, Entry(0, 0, 0)->owns_rows);
    // No source: the built-in set is used and reported with head and matrix version 0.
    unsigned int matrix = 5, head = 5, family = 5;
    EXPECT_EQ(1, MQSetTrainingSetMULTI(2, 3, &matrix, nullptr, 1, 1, &head, &family, &log));
    EXPECT_EQ(2u, family);
    EXPECT_EQ(0u, head);
    EXPECT_EQ(0u, matrix);
    ASSERT_NE(nullptr, Entry(2, 0, 0));
    EXPECT_EQ(30u, Entry(2, 0, 0)->components);
    EXPECT_TRUE(capture.contains("RIRAVIZE - QMARK DEFAULT training loaded"));
    EXPECT_EQ(2u, ListEntries());
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(0, 0, 0));
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(2, 0, 0));
    EXPECT_EQ(0u, ListEntries());
}

TEST_F(TrainingSetTest, AnUnknownFamilyFallsBackToTheScryonXSetAndFails) {
    unsigned int matrix = 5, head = 5, family = 5;
    capture.clear();
    EXPECT_EQ(0, MQSetTrainingSetMULTI(5, 3, &matrix, MICR_TRAINING_SET, 1, 0, &head, &family, &log));
    EXPECT_EQ(0u, family);
    EXPECT_EQ(0u, head);
    EXPECT_EQ(0u, matrix);
    EXPECT_NE(nullptr, Entry(0, 0, 0));
    // Logged also with the trace switch off.
    EXPECT_TRUE(capture.contains("RIRAVIZE - Unknown training selected"));
    EXPECT_EQ(0, MQSetTrainingSet(7, 1, nullptr, 0, 0, &log));
}

TEST_F(TrainingSetTest, AFileOfAnotherFamilyOrHeadFallsBackToTheBuiltInSet) {
    // A Scryon X file asked for as a Q:Mark set: refused, and the Q:Mark selection ends on Scryon X.
    capture.clear();
    EXPECT_EQ(1, MQSetTrainingSet(2, 1, MICR_TRAINING_SET, 1, 1, &log));
    EXPECT_TRUE(capture.contains("RIRAVIZE - Wrong Device type! File 0 != Device 2"));
    EXPECT_TRUE(capture.contains("RIRAVIZE - SCRYONX DEFAULT training loaded"));
    capture.clear();
    EXPECT_EQ(1, MQSetTrainingSet(0, 4, MICR_TRAINING_SET, 1, 1, &log));
    EXPECT_TRUE(capture.contains("RIRAVIZE - Wrong Head version! File 1 != Device 4"));
    EXPECT_TRUE(capture.contains("RIRAVIZE - SCRYONX DEFAULT training loaded"));

    unsigned int matrix = 9, head = 9, family = 9;
    EXPECT_EQ(1, MQSetTrainingSetMULTI(2, 1, &matrix, MICR_TRAINING_SET, 1, 1, &head, &family, &log));
    EXPECT_EQ(0u, family);
    EXPECT_EQ(0u, head);
    EXPECT_EQ(0u, matrix);
    EXPECT_EQ(nullptr, Entry(2, 1, 1));
    EXPECT_NE(nullptr, Entry(0, 0, 0));
}

TEST_F(TrainingSetTest, DamagedOrInconsistentSetsAreRefusedBeforeAnythingIsKept) {
    const auto good = ReadBytes(MICR_TRAINING_SET);
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
        const char* line;
    };
    const size_t labels = (good.size() - 4) / 4 - 14000;
    const std::vector<Case> cases = {
        {"one bit of the samples", [](auto& b) { b[5000] ^= 0x10; }, "RIRAVIZE -  Checksum failed."},
        {"one bit of the checksum", [](auto& b) { b[b.size() - 1] ^= 0x01; }, "RIRAVIZE -  Checksum failed."},
        {"word 0 off by four",
         [](auto& b) {
             SetWord(b, 0, GetWord(b, 0) - 4);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"frame length 99",
         [](auto& b) {
             SetWord(b, 6, 99);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"components 30 for Scryon X",
         [](auto& b) {
             SetWord(b, 5, 30);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"999 samples a class",
         [](auto& b) {
             for (int w = 7; w <= 20; ++w)
                 SetWord(b, size_t(w), 999);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"unequal classes",
         [](auto& b) {
             SetWord(b, 9, 1001);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"huge class counts",
         [](auto& b) {
             for (int w = 7; w <= 20; ++w)
                 SetWord(b, size_t(w), 0x40000000);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"label 0",
         [&](auto& b) {
             SetWord(b, labels + 17, 0);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"label 15",
         [&](auto& b) {
             SetWord(b, labels + 13999, 15);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong file size"},
        {"other family",
         [](auto& b) {
             SetWord(b, 1, 1);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong Device type! File 1 != Device 0"},
        {"other head",
         [](auto& b) {
             SetWord(b, 3, 2);
             FixCrc(b);
         },
         "RIRAVIZE - Wrong Head version! File 2 != Device 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        c.damage(bytes);
        auto path = Copy(bytes);
        capture.clear();
        // The single interface falls back to the built-in set.
        EXPECT_EQ(1, MQSetTrainingSet(0, 1, path.c_str(), 1, 1, &log));
        EXPECT_TRUE(capture.contains(c.line));
        EXPECT_TRUE(capture.contains("RIRAVIZE - SCRYONX DEFAULT training loaded"));
        // The MULTI interface keeps nothing of it and reports the built-in keys.
        unsigned int matrix = 9, head = 9, family = 9;
        EXPECT_EQ(1, MQSetTrainingSetMULTI(0, 1, &matrix, path.c_str(), 1, 1, &head, &family, &log));
        EXPECT_EQ(0u, head);
        EXPECT_EQ(0u, matrix);
        EXPECT_EQ(nullptr, Entry(0, 1, GetWord(bytes, 4)));
        EXPECT_EQ(1u, ListEntries());
        // The same bytes as a buffer (word 0 tells its length) are refused too.
        if (GetWord(bytes, 0) <= bytes.size()) {
            EXPECT_EQ(0, MQRead_trn_from_binfileMULTI(bytes.data(), nullptr, 0, &matrix, 1, &log));
        }
        EXPECT_EQ(1u, ListEntries());
    }
    // A Q:Mark file with 12 components.
    SetRecipe recipe;
    recipe.family = 2;
    recipe.head = 1;
    recipe.components = 12;
    auto narrow = BuildSet(recipe);
    capture.clear();
    EXPECT_EQ(0, MQRead_trn_from_binfileMULTI(narrow.data(), nullptr, 2, nullptr, 1, &log));
    EXPECT_TRUE(capture.contains("RIRAVIZE - Wrong file size"));
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(0, 0, 0));
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(0, 0, 0));
}

TEST_F(TrainingSetTest, ATruncatedFileIsRefusedWhereverItEnds) {
    const auto good = ReadBytes(MICR_TRAINING_SET);
    auto path = Copy(good);
    ASSERT_EQ(1, MQSetTrainingSet(0, 1, nullptr, 0, 0, nullptr));
    // Earlier tests of the same process may have left built-in entries: none is added.
    const unsigned int entries = ListEntries();
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Past the header every shorter file takes the same size check: every length through the header
    // and the first kilobyte, every one of the last kilobyte, and a prime stride across the body.
    std::vector<size_t> lengths;
    for (size_t length = good.size(); length-- > 0;) {
        if (length < 1024 || good.size() - length <= 1024 || length % 4099 == 0 || length % 50000 == 0)
            lengths.push_back(length);
    }
    size_t accepted = 0;
    for (size_t length : lengths) {
        ASSERT_EQ(0, ftruncate(fd, off_t(length)));
        accepted += MQRead_trn_from_binfile(nullptr, path.c_str(), nullptr);
        if (length % 50000 == 0) {
            unsigned int matrix = 0;
            EXPECT_EQ(0, MQRead_trn_from_binfileMULTI(nullptr, path.c_str(), 0, &matrix, 1, nullptr));
        }
    }
    close(fd);
    EXPECT_EQ(0u, accepted);
    EXPECT_EQ(entries, ListEntries());
    EXPECT_EQ(0, MQRead_trn_from_binfile(nullptr, (home() / "missing.dat").c_str(), nullptr));
}

// A FIFO, a device or a folder named as the training-set file is refused without waiting for a
// writer, and the current set stays.
TEST_F(TrainingSetTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(1, MQSetTrainingSet(0, 1, nullptr, 0, 0, nullptr));
    const auto fifo = home() / "fifo.dat";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    pellix::test::FifoReleaser releaser(fifo);
    const unsigned int entries = ListEntries();
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), home().string()}) {
        SCOPED_TRACE(path);
        int single = -1, multi = -1;
        const bool returned = pellix::test::ReturnsWithin(
            std::chrono::seconds(5),
            [&] {
                single = MQRead_trn_from_binfile(nullptr, path.c_str(), nullptr);
                unsigned int matrix = 0;
                multi = MQRead_trn_from_binfileMULTI(nullptr, path.c_str(), 0, &matrix, 1, nullptr);
            },
            [&] { releaser.Start(); });
        ASSERT_TRUE(returned) << "blocked on " << path;
        EXPECT_EQ(0, single);
        EXPECT_EQ(0, multi);
    }
    EXPECT_EQ(entries, ListEntries());
}

TEST_F(TrainingSetTest, TheWriterRefusesDimensionsBeyondTheCurrentSet) {
    ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr));
    auto path = home() / "out.dat";
    EXPECT_EQ(0, MQWrite_trn_on_binfile(path.c_str(), 0, 1, 0, 0, 30, 100, kSamplesPerClass, nullptr));
    EXPECT_FALSE(std::filesystem::exists(path));
    unsigned int words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(1, MQWrite_trn_on_binfileMULTI(path.c_str(), 0, 3, 0, 0, 12, 100, kSamplesPerClass, words));
    auto bytes = ReadBytes(path);
    EXPECT_EQ(760356u, bytes.size());
    EXPECT_EQ(3u, GetWord(bytes, 2));
    EXPECT_EQ(8u, GetWord(bytes, 28));
    EXPECT_EQ(0, MQWrite_trn_on_binfile((home() / "no" / "such" / "folder.dat").c_str(), 0, 1, 0, 0, 12, 100,
                                        kSamplesPerClass, nullptr));
    MQFreeBufferTrainingSet();
    EXPECT_EQ(0, MQWrite_trn_on_binfile(path.c_str(), 0, 1, 0, 0, 12, 100, kSamplesPerClass, nullptr));
}

TEST_F(TrainingSetTest, TextDumpsGoToDocumentsOwnerOnly) {
    ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(0, save_training2());
    auto path = home() / "Documents" / "trnset.txt";
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    EXPECT_EQ(1624u, lines);
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);

    EXPECT_EQ(0, save_training());
    std::string text = pellix::test::ReadFile(path);
    for (const char* section : {"AverageWave\n", "DevStd\n", "WRed_matrix\n", "bRed_vector\n",
                                "trn_data_fast_int\n", "trn_labels_int\n"})
        EXPECT_NE(std::string::npos, text.find(section)) << section;
    EXPECT_EQ('\t', text.back());
    MQFreeBufferTrainingSet();
    EXPECT_EQ(EOF, save_training());
}

} // namespace
