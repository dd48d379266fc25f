// Image file sets written to real files and read back byte by byte, with images made by libtiff and
// libjpeg.

#include "ImageCapture/ImageFileSet.h"
#include "FifoReleaser.h"
#include "SetFiles.h"
#include "TempHome.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <numeric>

namespace fs = std::filesystem;
using namespace pellix::test;
namespace tiff = pellix::test::tiff;

namespace {

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The record of an item that has neither images nor user data.
Bytes EmptyRecord(uint32_t itemId) {
    Bytes record(512, 0);
    for (size_t i = 0; i < 4; ++i)
        record[i] = static_cast<uint8_t>(itemId >> (8 * i));
    for (size_t offset : {5, 14, 259, 284, 309, 334, 388, 489})
        for (size_t i = 0; i < 4; ++i)
            record[offset + i] = 0xFF;
    return record;
}

// A rear image unlike the front one: other size, resolution given per centimetre.
const Bytes& RearTiff() {
    static const Bytes bytes = [] {
        tiff::LibtiffPage page;
        page.image = tiff::MakeCheckLikeImage(400, 160, 7);
        page.xResolution = 80;  // 203.2 per inch
        page.yResolution = 100; // 254 per inch
        page.resolutionUnit = 3;
        return tiff::WriteWithLibtiff({page});
    }();
    return bytes;
}

uint32_t FirstStripOffset(const Bytes& file) {
    tiff::LibtiffTags tags;
    std::string error;
    EXPECT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    return tags.stripOffsets.empty() ? 0 : static_cast<uint32_t>(tags.stripOffsets[0]);
}

class ImageFileSetFiles : public TempHomeTest {
protected:
    void SetUp() override { fs::create_directories(Dir()); }
    fs::path Dir() const { return home() / "capture"; }
    std::string PathOf(const std::string& name) const { return (Dir() / name).string(); }

    std::unique_ptr<ImageFileSet> MakeSet(const std::string& name, bool front = true, bool rear = true,
                                          bool secondFront = false, bool secondRear = false,
                                          const std::string& headerText = "Header") {
        auto set = std::make_unique<ImageFileSet>(PathOf(name), "SUB", name, headerText, 1);
        set->UseLog(m_Log.get());
        set->SetImageFilesNeeded(front, rear, secondFront, secondRear);
        return set;
    }
    // Adds an item, lets `fill` cache its data, and marks it complete.
    template <class Fill> void AddComplete(ImageFileSet& set, uint64_t uid, int64_t id, Fill fill) {
        ASSERT_TRUE(set.AddItem(uid, id));
        ImageFileSetItem* item = set.GetItem(uid);
        ASSERT_NE(item, nullptr);
        fill(*item);
        item->SetItemImagesComplete();
    }
    void AddComplete(ImageFileSet& set, uint64_t uid, int64_t id) {
        AddComplete(set, uid, id, [](ImageFileSetItem&) {});
    }
    Bytes File(const std::string& name) const { return ReadBytes(Dir() / name); }

    TestLog m_Log;
};

// Restores the file size limit and the signal it raises.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    sighandler_t m_OldHandler;
};

} // namespace

TEST(ImageFileSetHeader, HoldsTheTextsCutToTheirFieldsAndASumOverTheFirst80Bytes) {
    struct Case {
        std::string text, setName, subFolder;
    };
    const std::vector<Case> cases = {
        {"abc", "SET", "SUB"},
        {std::string(128, 'T'), "ABCDEFGH", "12345678"},
        {std::string(200, 'L'), "ABCDEFGHIJ", "123456789"},
        {"", "", ""},
        {std::string(79, 'a') + "\xFF\xFE", "S", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 10) + "|" + c.setName + "|" + c.subFolder);
        auto array = ImageFileSet::InitializeFileHeader(c.subFolder, c.setName, c.text);
        Bytes header(array.begin(), array.end());
        ASSERT_EQ(header.size(), 512u);
        auto field = [&](size_t offset, size_t size, const std::string& value) {
            Bytes expected(size, 0);
            std::copy_n(value.begin(), std::min(size, value.size()), expected.begin());
            EXPECT_EQ(Slice(header, offset, size), expected);
        };
        field(0, 128, c.text);
        field(128, 8, c.setName);
        field(136, 8, c.subFolder);
        EXPECT_TRUE(Zero(header, 144, 508));
        EXPECT_EQ(U16(header, 508), 2u);
        uint32_t sum = 0;
        for (size_t offset = 0; offset < 80; offset += 8)
            sum += U16(header, offset);
        EXPECT_EQ(U16(header, 510), sum & 0xFFFF);
    }

    auto abc = ImageFileSet::InitializeFileHeader("SUB", "SET", "abc");
    EXPECT_EQ(Bytes(abc.begin() + 508, abc.end()), (Bytes{0x02, 0x00, 0x61, 0x62}));

    // Only the first 80 bytes count.
    std::string base(120, 'x');
    std::string laterDiffers = base, earlyDiffers = base;
    laterDiffers[80] = 'y';
    earlyDiffers[0] = 'y';
    auto sumOf = [](const std::string& text) {
        auto header = ImageFileSet::InitializeFileHeader("", "", text);
        return header[510] | header[511] << 8;
    };
    EXPECT_EQ(sumOf(base), sumOf(laterDiffers));
    EXPECT_NE(sumOf(base), sumOf(earlyDiffers));
}

TEST_F(ImageFileSetFiles, ASetIsWrittenAndReadsBackByteExact) {
    const Bytes& front = tiff::SmallG4Sample().file;
    const Bytes& rear = RearTiff();
    tiff::JpegOptions jpeg;
    const Bytes grey = tiff::MakeJpeg(jpeg);
    jpeg.width = 80;
    jpeg.height = 32;
    const Bytes greyRear = tiff::MakeJpeg(jpeg);

    auto set = MakeSet("BATCH1", true, true, true, true, "abc");
    AddComplete(*set, 1001, 7, [&](ImageFileSetItem& item) {
        EXPECT_TRUE(item.SetBinData(TextBytes("hello").data(), 5));
        EXPECT_TRUE(item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size()));
        EXPECT_TRUE(item.SetImage(StorageFileRearImage, ImageColorTypeBitonal, rear.data(), rear.size()));
        EXPECT_TRUE(item.SetImage(StorageFileSecondFrontImage, ImageColorTypeGrayscale, grey.data(), grey.size()));
        EXPECT_TRUE(item.SetImage(StorageFileSecondRearImage, ImageColorTypeGrayscale, greyRear.data(),
                                  greyRear.size()));
    });
    AddComplete(*set, 1002, -3, [&](ImageFileSetItem& item) {
        item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size());
    });
    EXPECT_TRUE(set->Close(true));
    ASSERT_TRUE(set->Write());
    EXPECT_TRUE(set->WritingComplete());
    EXPECT_EQ(set->ItemCount(), 0u);
    EXPECT_EQ(set->GetLastItemIdWritten(), -3);
    EXPECT_EQ(set->GetLastItemUserDataWritten(), "");

    auto headerArray = ImageFileSet::InitializeFileHeader("SUB", "BATCH1", "abc");
    Bytes header(headerArray.begin(), headerArray.end());
    const Bytes index = File("BATCH1.IDX"), fim = File("BATCH1.FIM"), rim = File("BATCH1.RIM"),
                fi2 = File("BATCH1.FI2"), ri2 = File("BATCH1.RI2");
    for (const Bytes* file : {&index, &fim, &rim, &fi2, &ri2})
        EXPECT_EQ(Slice(*file, 0, 512), header);
    EXPECT_EQ(index.size(), 512u + 2 * 512u);
    EXPECT_EQ(fim.size(), 512u + 2 * front.size());
    EXPECT_EQ(rim.size(), 512u + rear.size());
    EXPECT_EQ(ReadBytes(Dir() / "BATCH1.EOF").size(), 0u);
    EXPECT_TRUE(fs::exists(Dir() / "BATCH1.EOF"));

    const Bytes first = Record(index, 0);
    EXPECT_EQ(U32(first, 0), 7u);
    // Front: flag, position, length, descriptor and geometry.
    EXPECT_EQ(first[4], 1);
    EXPECT_EQ(U32(first, 5), 512u);
    EXPECT_EQ(U32(first, 9), front.size());
    EXPECT_EQ(Slice(fim, U32(first, 5), U32(first, 9)), front);
    EXPECT_EQ(first[258], 1);
    EXPECT_EQ(U32(first, 259), 512u);
    EXPECT_EQ(U32(first, 263), front.size());
    EXPECT_EQ(first[267], 8);
    EXPECT_EQ(U16(first, 268), 200u);
    EXPECT_EQ(U16(first, 270), 4u);
    EXPECT_TRUE(Zero(first, 272, 283));
    EXPECT_EQ(U16(first, 458), FirstStripOffset(front) + 1);
    EXPECT_EQ(U16(first, 460), 320u);
    EXPECT_EQ(U16(first, 462), 120u);
    EXPECT_EQ(first[464], 8);
    EXPECT_EQ(U16(first, 465), 4u);
    EXPECT_EQ(U16(first, 467), 200u);
    EXPECT_EQ(U16(first, 469), 200u);
    // Rear.
    EXPECT_EQ(first[13], 1);
    EXPECT_EQ(U32(first, 14), 512u);
    EXPECT_EQ(U32(first, 18), rear.size());
    EXPECT_EQ(Slice(rim, U32(first, 14), U32(first, 18)), rear);
    EXPECT_EQ(first[283], 1);
    EXPECT_EQ(U32(first, 284), 512u);
    EXPECT_EQ(U32(first, 288), rear.size());
    EXPECT_EQ(U16(first, 293), 203u) << "80 per centimetre, cut to whole pixels per inch";
    EXPECT_EQ(U16(first, 295), 4u);
    EXPECT_EQ(U16(first, 471), FirstStripOffset(rear) + 1);
    EXPECT_EQ(U16(first, 473), 400u);
    EXPECT_EQ(U16(first, 475), 160u);
    EXPECT_EQ(U16(first, 480), 203u);
    EXPECT_EQ(U16(first, 482), 254u);
    // Second front (no TIFF: compression 1, no resolution) with its copy at 488.
    EXPECT_EQ(first[308], 1);
    EXPECT_EQ(U32(first, 309), 512u);
    EXPECT_EQ(U32(first, 313), grey.size());
    EXPECT_EQ(first[317], 8);
    EXPECT_EQ(U16(first, 318), 0u);
    EXPECT_EQ(U16(first, 320), 1u);
    EXPECT_EQ(Slice(fi2, U32(first, 309), U32(first, 313)), grey);
    EXPECT_EQ(first[488], 1);
    EXPECT_EQ(U32(first, 489), 512u);
    EXPECT_EQ(U32(first, 493), grey.size());
    EXPECT_EQ(first[497], 8);
    EXPECT_EQ(U16(first, 498), 1u);
    // Second rear.
    EXPECT_EQ(first[333], 1);
    EXPECT_EQ(U32(first, 334), 512u);
    EXPECT_EQ(U32(first, 338), greyRear.size());
    EXPECT_EQ(Slice(ri2, U32(first, 334), U32(first, 338)), greyRear);
    // User data and the fixed fields.
    EXPECT_EQ(U32(first, 22), 231u);
    EXPECT_EQ(Slice(first, 26, 5), TextBytes("hello"));
    EXPECT_TRUE(Zero(first, 31, 258));
    EXPECT_TRUE(Zero(first, 358, 388));
    EXPECT_EQ(U32(first, 388), 0xFFFFFFFFu);
    EXPECT_TRUE(Zero(first, 392, 458));
    EXPECT_TRUE(Zero(first, 484, 488));
    EXPECT_TRUE(Zero(first, 500, 512));

    // The second item: front only, behind the first one's front image.
    const Bytes second = Record(index, 1);
    EXPECT_EQ(U32(second, 0), 0xFFFFFFFDu);
    EXPECT_EQ(U32(second, 5), 512u + front.size());
    EXPECT_EQ(Slice(fim, U32(second, 5), U32(second, 9)), front);
    EXPECT_EQ(second[13], 0);
    EXPECT_EQ(U32(second, 14), 0xFFFFFFFFu);
    EXPECT_EQ(U32(second, 284), 0xFFFFFFFFu);
    EXPECT_TRUE(Zero(second, 471, 484));
    EXPECT_EQ(U32(second, 489), 0xFFFFFFFFu);

    std::string quoted = "\"" + PathOf("BATCH1") + "\"";
    EXPECT_TRUE(m_Log.HasLine("Writing item ID = 7 (1001) to image file set: " + quoted));
    EXPECT_TRUE(m_Log.HasLine("Created image files for set: " + quoted + "."));
    EXPECT_TRUE(m_Log.HasLine("Closed image files for set: " + quoted + "."));
    EXPECT_TRUE(m_Log.HasLine("Created .EOF file: \"" + PathOf("BATCH1") + ".EOF\"."));
    EXPECT_TRUE(m_Log.HasLine("File set has been written to disk: " + quoted));
    EXPECT_TRUE(m_Log.HasLine("Cached .RI2 image for item ID = 7 (1001)."));
    EXPECT_TRUE(m_Log.HasLine("Set item ID = 7 (1001) image binary data."));
    EXPECT_TRUE(m_Log.HasLine("Image capture: all images for item ID = -3 (1002) are now queued."));
    EXPECT_TRUE(m_Log.HasLine("Cached image information for item ID = -3 (1002) is now complete."));

    // A written set stays written.
    EXPECT_TRUE(set->Write());
    EXPECT_EQ(File("BATCH1.IDX").size(), index.size());
}

TEST_F(ImageFileSetFiles, AnItemWithoutImagesOrUserDataGetsTheBareRecord) {
    auto set = MakeSet("BARE");
    AddComplete(*set, 1, 0x123456789);
    ASSERT_TRUE(set->Write());
    EXPECT_EQ(Record(File("BARE.IDX"), 0), EmptyRecord(0x23456789));
    EXPECT_EQ(File("BARE.FIM").size(), 512u);
}

TEST_F(ImageFileSetFiles, UserDataFillsItsFixedFieldAndCanBeCleared) {
    struct Case {
        std::string name;
        std::vector<std::string> calls; // SetBinData in order
        std::string expectedField;      // 231 bytes, zero-padded; empty: no user data
        std::string expectedText;
    };
    const std::string longData(300, 'x');
    const std::vector<Case> cases = {
        {"ten bytes", {"0123456789"}, "0123456789", "0123456789"},
        {"cut to the field", {longData}, std::string(231, 'x'), std::string(231, 'x')},
        {"cleared by an empty call", {"0123456789", ""}, "", ""},
        {"replaced", {longData, "ab"}, "ab", "ab"},
        {"text ends at a zero byte", {std::string("ab\0cd", 5)}, std::string("ab\0cd", 5), "ab"},
        {"empty call without data", {""}, "", ""},
    };
    auto set = MakeSet("USER");
    uint64_t uid = 1;
    for (const Case& c : cases) {
        AddComplete(*set, uid, static_cast<int64_t>(uid), [&](ImageFileSetItem& item) {
            for (const std::string& data : c.calls)
                EXPECT_TRUE(item.SetBinData(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
            EXPECT_EQ(item.GetText(), c.expectedText) << c.name;
        });
        ++uid;
    }
    ASSERT_TRUE(set->Write());
    const Bytes index = File("USER.IDX");
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        Bytes record = Record(index, n);
        Bytes field(231, 0);
        std::copy(cases[n].expectedField.begin(), cases[n].expectedField.end(), field.begin());
        EXPECT_EQ(U32(record, 22), cases[n].expectedField.empty() ? 0u : 231u);
        EXPECT_EQ(Slice(record, 26, 231), field);
        EXPECT_EQ(record[257], 0);
    }
    EXPECT_EQ(set->GetLastItemUserDataWritten(), "");
}

TEST_F(ImageFileSetFiles, ImagesWhoseFileIsNotNeededOrThatAreEmptyAreRecordedButNotStored) {
    const Bytes& front = tiff::SmallG4Sample().file;
    auto set = MakeSet("FEW", true, false, true, false);
    AddComplete(*set, 1, 1, [&](ImageFileSetItem& item) {
        item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size());
        item.SetImage(StorageFileRearImage, ImageColorTypeBitonal, front.data(), front.size());
        item.SetImage(StorageFileSecondFrontImage, ImageColorTypeGrayscale, nullptr, 0);
    });
    ASSERT_TRUE(set->Close(false));
    ASSERT_TRUE(set->Write());

    EXPECT_FALSE(fs::exists(Dir() / "FEW.RIM"));
    EXPECT_FALSE(fs::exists(Dir() / "FEW.RI2"));
    EXPECT_FALSE(fs::exists(Dir() / "FEW.EOF")) << "closed as incomplete";
    EXPECT_EQ(File("FEW.FI2").size(), 512u);
    Bytes record = Record(File("FEW.IDX"), 0);
    // Rear: cached but not stored.
    EXPECT_EQ(record[13], 1);
    EXPECT_EQ(U32(record, 14), 0u);
    EXPECT_EQ(U32(record, 18), front.size());
    EXPECT_EQ(U32(record, 284), 0u);
    EXPECT_EQ(U16(record, 473), 320u);
    // Second front: cached with no bytes.
    EXPECT_EQ(record[308], 1);
    EXPECT_EQ(U32(record, 309), 0u);
    EXPECT_EQ(U32(record, 313), 0u);
    EXPECT_EQ(record[488], 1);
    EXPECT_EQ(U32(record, 489), 0u);
    // Second rear: never cached.
    EXPECT_EQ(record[333], 0);
    EXPECT_EQ(U32(record, 334), 0xFFFFFFFFu);
}

TEST_F(ImageFileSetFiles, ASecondImageOfATypeReplacesTheFirstAndABadTypeIsRefused) {
    const Bytes& front = tiff::SmallG4Sample().file;
    const Bytes& rear = RearTiff();
    auto set = MakeSet("REPL");
    AddComplete(*set, 1, 1, [&](ImageFileSetItem& item) {
        EXPECT_TRUE(item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, rear.data(), rear.size()));
        EXPECT_TRUE(item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size()));
        for (int type : {-1, 4, 100})
            EXPECT_FALSE(item.SetImage(static_cast<StorageFileTypes>(type), ImageColorTypeBitonal, rear.data(),
                                       rear.size()));
    });
    ASSERT_TRUE(set->Write());
    Bytes record = Record(File("REPL.IDX"), 0);
    EXPECT_EQ(U32(record, 9), front.size());
    EXPECT_EQ(U16(record, 460), 320u);
    EXPECT_EQ(U16(record, 268), 200u);
    EXPECT_EQ(File("REPL.FIM").size(), 512u + front.size());
    Bytes expected = EmptyRecord(1);
    // Everything but the front fields is as for an item without images.
    for (size_t offset : {size_t(13), size_t(283), size_t(308), size_t(333), size_t(471), size_t(488)})
        EXPECT_EQ(record[offset], expected[offset]) << offset;
}

TEST_F(ImageFileSetFiles, ReopeningASetAppendsBehindTheOldItemsWithoutASecondHeader) {
    const Bytes& front = tiff::SmallG4Sample().file;
    const Bytes& rear = RearTiff();
    for (const Bytes* image : {&front, &rear}) {
        auto set = MakeSet("AGAIN", true, false);
        AddComplete(*set, 1, image == &front ? 1 : 2, [&](ImageFileSetItem& item) {
            item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, image->data(), image->size());
        });
        set->Close(true);
        ASSERT_TRUE(set->Write());
    }
    const Bytes index = File("AGAIN.IDX"), fim = File("AGAIN.FIM");
    EXPECT_EQ(index.size(), 512u + 2 * 512u);
    EXPECT_EQ(fim.size(), 512u + front.size() + rear.size());
    EXPECT_EQ(U32(Record(index, 0), 0), 1u);
    EXPECT_EQ(U32(Record(index, 1), 0), 2u);
    EXPECT_EQ(U32(Record(index, 1), 5), 512u + front.size());
    EXPECT_EQ(Slice(fim, 512 + front.size(), rear.size()), rear);

    // Empty files that exist get the header.
    WriteFile(Dir() / "EMPTY.IDX", "");
    WriteFile(Dir() / "EMPTY.FIM", "");
    auto set = MakeSet("EMPTY", true, false);
    AddComplete(*set, 1, 1);
    ASSERT_TRUE(set->Write());
    auto header = ImageFileSet::InitializeFileHeader("SUB", "EMPTY", "Header");
    EXPECT_EQ(Slice(File("EMPTY.IDX"), 0, 512), Bytes(header.begin(), header.end()));
    EXPECT_EQ(File("EMPTY.FIM"), Bytes(header.begin(), header.end()));
}

TEST_F(ImageFileSetFiles, AnIncompleteOldestItemHoldsBackEveryLaterItem) {
    auto set = MakeSet("ORDER");
    ASSERT_TRUE(set->AddItem(1, 1));
    AddComplete(*set, 2, 2);
    ASSERT_TRUE(set->AddItem(3, 3));
    AddComplete(*set, 4, 4);

    ASSERT_TRUE(set->Write());
    EXPECT_FALSE(fs::exists(Dir() / "ORDER.IDX")) << "nothing written while the oldest is incomplete";
    EXPECT_EQ(set->ItemCount(), 4u);

    set->DiscardIncompleteItems();
    EXPECT_EQ(set->ItemCount(), 3u) << "only the incomplete items in front of the first complete one go";
    EXPECT_TRUE(m_Log.HasLine("Discarding incomplete item ID = 1 (1) in image file set: \"" + PathOf("ORDER") + "\""));
    EXPECT_FALSE(m_Log.HasLine("Discarding incomplete item ID = 3"));

    ASSERT_TRUE(set->Write());
    Bytes index = File("ORDER.IDX");
    ASSERT_EQ(index.size(), 512u + 512u);
    EXPECT_EQ(U32(Record(index, 0), 0), 2u);
    EXPECT_EQ(set->ItemCount(), 2u);

    set->GetItem(3)->SetComplete();
    set->Close(true);
    ASSERT_TRUE(set->Write());
    EXPECT_EQ(File("ORDER.IDX").size(), 512u + 3 * 512u);
    EXPECT_TRUE(set->WritingComplete());
}

TEST_F(ImageFileSetFiles, ItemsAreKeptByUniqueIdAndAClosedSetRefusesChanges) {
    auto set = MakeSet("RULES");
    std::string quoted = "\"" + PathOf("RULES") + "\"";
    ASSERT_TRUE(set->AddItem(5, 50));
    EXPECT_FALSE(set->AddItem(5, 51));
    EXPECT_EQ(set->GetItem(5)->GetItemID(), 50);
    EXPECT_EQ(set->ItemCount(), 1u);
    EXPECT_TRUE(m_Log.HasLine("Adding item ID = 50 (5) to cached image file set: " + quoted + "."));

    EXPECT_FALSE(set->DiscardItem(9));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSet::DiscardItem(9) unable to find the requested item in file set: " + quoted +
                              ". Request ignored."));
    ASSERT_TRUE(set->AddItem(6, 60));
    EXPECT_TRUE(set->DiscardItem(6));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSet::DiscardItem(6) item discarded from file set: " + quoted + "."));
    EXPECT_EQ(set->GetItem(6), nullptr);

    EXPECT_TRUE(set->IsOpen());
    EXPECT_TRUE(set->Close(true));
    EXPECT_FALSE(set->IsOpen());
    EXPECT_TRUE(m_Log.HasLine("Logically closed cached file set: " + quoted + "."));
    EXPECT_TRUE(set->Close(false));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSet::Close() requested for closed file set: " + quoted + ". Request ignored."));
    EXPECT_FALSE(set->AddItem(7, 70));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSet::AddItem(7, 70) requested for closed file set: " + quoted +
                              ". Request ignored."));
    EXPECT_FALSE(set->DiscardItem(5));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSet::DiscardItem(5) requested for closed file set: " + quoted +
                              ". Request ignored."));
    EXPECT_EQ(set->ItemCount(), 1u);

    // The first close decided: complete, so the marker comes.
    set->GetItem(5)->SetComplete();
    ASSERT_TRUE(set->Write());
    EXPECT_TRUE(fs::exists(Dir() / "RULES.EOF"));
}

TEST_F(ImageFileSetFiles, TheEndMarkerIsMadeOnceAndASetClosedEmptyMakesNothingElse) {
    auto empty = MakeSet("NONE");
    empty->Close(true);
    ASSERT_TRUE(empty->Write());
    EXPECT_TRUE(fs::exists(Dir() / "NONE.EOF"));
    EXPECT_FALSE(fs::exists(Dir() / "NONE.IDX"));
    EXPECT_FALSE(fs::exists(Dir() / "NONE.FIM"));

    WriteFile(Dir() / "THERE.EOF", "kept");
    auto set = MakeSet("THERE");
    AddComplete(*set, 1, 1);
    set->Close(true);
    ASSERT_TRUE(set->Write());
    EXPECT_TRUE(set->WritingComplete());
    EXPECT_EQ(ReadFile(Dir() / "THERE.EOF"), "kept");
    EXPECT_FALSE(m_Log.HasLine("Created .EOF file: \"" + PathOf("THERE") + ".EOF\""));
}

TEST_F(ImageFileSetFiles, FilesAreCreatedForTheOwnerOnlyWhateverTheUmask) {
    const Bytes& front = tiff::SmallG4Sample().file;
    mode_t old = umask(0);
    auto set = MakeSet("MODES", true, true, true, true);
    AddComplete(*set, 1, 1, [&](ImageFileSetItem& item) {
        item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size());
    });
    set->Close(true);
    bool written = set->Write();
    umask(old);
    ASSERT_TRUE(written);
    for (const char* extension : {".IDX", ".FIM", ".RIM", ".FI2", ".RI2", ".EOF"}) {
        struct stat status {};
        ASSERT_EQ(stat((PathOf("MODES") + extension).c_str(), &status), 0) << extension;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << extension;
    }
}

// A link planted where a set's file goes is never followed: the file it points at stays as it was,
// and no file is made at the end of a dangling one.
TEST_F(ImageFileSetFiles, ALinkInPlaceOfASetFileIsNotFollowed) {
    const fs::path victim = home() / "victim";
    for (const char* extension : {".IDX", ".FIM", ".RIM"}) {
        SCOPED_TRACE(extension);
        WriteFile(victim, "not the set's");
        const std::string name = std::string("LINK") + (extension + 1);
        fs::create_symlink(victim, Dir() / (name + extension));
        auto set = MakeSet(name);
        AddComplete(*set, 1, 1);
        EXPECT_FALSE(set->Write());
        EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf(name) + extension + "\""));
        EXPECT_EQ(set->ItemCount(), 1u);
        EXPECT_EQ(ReadFile(victim), "not the set's");
    }
    const fs::path target = home() / "made-through-a-link";
    fs::create_symlink(target, Dir() / "ENDLINK.EOF");
    auto set = MakeSet("ENDLINK");
    set->Close(true);
    set->Write();
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf("ENDLINK") + ".EOF\""));
    EXPECT_FALSE(fs::exists(target));
}

// A pipe where a set file belongs is no file to continue: the write answers at once, fails with the
// file's error line and keeps the item; nothing is written into the pipe.
TEST_F(ImageFileSetFiles, APipeInPlaceOfASetFileFailsTheWriteWithoutWaitingOnIt) {
    for (const char* extension : {".IDX", ".FIM", ".RIM", ".EOF"}) {
        SCOPED_TRACE(extension);
        const std::string name = std::string("PIPE") + (extension + 1);
        const fs::path pipe = Dir() / (name + extension);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        auto set = MakeSet(name);
        AddComplete(*set, 1, 1);
        set->Close(true);
        bool written = true;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { written = set->Write(); }));
        if (std::string(extension) == ".EOF") {
            // The marker exists already, whatever its kind: the set is written out without it.
            EXPECT_TRUE(written);
            EXPECT_TRUE(set->WritingComplete());
            EXPECT_FALSE(m_Log.HasLine("Created .EOF file: \"" + PathOf(name) + ".EOF\"."));
        } else {
            EXPECT_FALSE(written);
            EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf(name) + extension + "\""));
            EXPECT_EQ(set->ItemCount(), 1u);
        }
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
}

// A device where a set file belongs takes no images: writing into it would answer success and keep
// nothing. The write fails with the file's error line and keeps the item.
TEST_F(ImageFileSetFiles, ADeviceInPlaceOfASetFileFailsTheWriteAndKeepsTheItem) {
    struct Case {
        const char* extension;
        unsigned major, minor; // the null and the zero device
    };
    for (const Case& c : {Case{".IDX", 1, 3}, Case{".FIM", 1, 3}, Case{".RIM", 1, 5}}) {
        SCOPED_TRACE(c.extension);
        const std::string name = std::string("DEV") + (c.extension + 1);
        const fs::path device = Dir() / (name + c.extension);
        if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(c.major, c.minor)) != 0)
            GTEST_SKIP() << "no device node can be made here";
        auto set = MakeSet(name);
        AddComplete(*set, 1, 1, [](ImageFileSetItem& item) {
            Bytes image(100, 0x5A);
            item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, image.data(), image.size());
            item.SetImage(StorageFileRearImage, ImageColorTypeBitonal, image.data(), image.size());
        });
        set->Close(true);
        EXPECT_FALSE(set->Write());
        EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf(name) + c.extension + "\""))
            << m_Log.Text();
        EXPECT_EQ(set->ItemCount(), 1u);
        EXPECT_FALSE(set->WritingComplete());
        EXPECT_FALSE(fs::exists(PathOf(name) + ".EOF"));
    }
}

// A file the set makes whose header cannot be written whole is taken away again: none of the set's
// files is left behind empty or with part of a header. An empty file found there stays as it was.
TEST_F(ImageFileSetFiles, AFileMadeForTheSetWhoseHeaderIsCutIsRemoved) {
    struct Case {
        std::string name;
        rlim_t limit;
        bool existingEmptyIndex;
    };
    const std::vector<Case> cases = {{"NOROOM", 0, false}, {"HALFHDR", 100, false}, {"EMPTYIDX", 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existingEmptyIndex)
            WriteFile(Dir() / (c.name + ".IDX"), "");
        auto set = MakeSet(c.name, true, false);
        AddComplete(*set, 1, 1);
        {
            FileSizeLimit limit(c.limit);
            EXPECT_FALSE(set->Write());
        }
        EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to write image file header to: \"" + PathOf(c.name) + ".IDX\""));
        EXPECT_EQ(fs::exists(Dir() / (c.name + ".IDX")), c.existingEmptyIndex);
        if (c.existingEmptyIndex) {
            EXPECT_EQ(File(c.name + ".IDX").size(), 0u);
        }
        EXPECT_FALSE(fs::exists(Dir() / (c.name + ".FIM")));
        EXPECT_EQ(set->ItemCount(), 1u);

        // With room again the set is written from its start.
        ASSERT_TRUE(set->Write());
        EXPECT_EQ(File(c.name + ".IDX").size(), 1024u);
        EXPECT_EQ(File(c.name + ".FIM").size(), 512u);
    }
}

TEST_F(ImageFileSetFiles, FilesThatCannotBeOpenedKeepTheItemsForTheNextWrite) {
    // The set's folder is missing.
    auto missing = std::make_unique<ImageFileSet>(PathOf("later/SET"), "", "SET", "", 1);
    missing->UseLog(m_Log.get());
    missing->SetImageFilesNeeded(true, false, false, false);
    AddComplete(*missing, 1, 1);
    EXPECT_FALSE(missing->Write());
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf("later/SET") + ".IDX\""));
    EXPECT_EQ(missing->ItemCount(), 1u);
    fs::create_directories(Dir() / "later");
    EXPECT_TRUE(missing->Write());
    EXPECT_EQ(File("later/SET.IDX").size(), 1024u);

    // One image file of the group cannot be made: the whole group is closed again, and the index
    // file made meanwhile is continued later with a single header.
    fs::create_directories(Dir() / "BLOCK.RIM");
    auto blocked = MakeSet("BLOCK");
    AddComplete(*blocked, 1, 1);
    EXPECT_FALSE(blocked->Write());
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + PathOf("BLOCK") + ".RIM\""));
    EXPECT_EQ(blocked->ItemCount(), 1u);
    EXPECT_EQ(File("BLOCK.IDX").size(), 512u);
    fs::remove(Dir() / "BLOCK.RIM");
    ASSERT_TRUE(blocked->Write());
    EXPECT_EQ(File("BLOCK.IDX").size(), 1024u);
    EXPECT_EQ(File("BLOCK.RIM").size(), 512u);
}

TEST_F(ImageFileSetFiles, AFailedWriteLeavesNoPartOfTheItemAndTheRetryWritesItOnce) {
    // Item 1 leaves the index at 1024 bytes and the front file at 712. The limit then stops item 2
    // in the middle of its record, or in the middle of its image.
    struct Case {
        std::string name;
        rlim_t limit;
    };
    const std::vector<Case> cases = {{"record cut short", 1124}, {"image cut short", 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.limit == 1124 ? "CUT1" : "CUT2";
        Bytes image1(200, 0x11), image2(200, 0x22);
        auto set = MakeSet(name, true, false);
        AddComplete(*set, 1, 1, [&](ImageFileSetItem& item) {
            item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, image1.data(), image1.size());
        });
        ASSERT_TRUE(set->Write());
        AddComplete(*set, 2, 2, [&](ImageFileSetItem& item) {
            item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, image2.data(), image2.size());
        });
        {
            FileSizeLimit limit(c.limit);
            EXPECT_FALSE(set->Write());
        }
        EXPECT_EQ(File(name + ".IDX").size(), 1024u);
        EXPECT_EQ(File(name + ".FIM").size(), 712u);
        EXPECT_EQ(set->ItemCount(), 1u);
        EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to write image(s) for item 2 to file set: \"" + PathOf(name) + "\""));

        ASSERT_TRUE(set->Write());
        Bytes index = File(name + ".IDX"), fim = File(name + ".FIM");
        ASSERT_EQ(index.size(), 1536u);
        ASSERT_EQ(fim.size(), 912u);
        EXPECT_EQ(U32(Record(index, 1), 5), 712u);
        EXPECT_EQ(Slice(fim, 712, 200), image2);
    }
}

TEST_F(ImageFileSetFiles, AnImageThatWouldReachPast4GiBFailsTheWriteWithAnErrorLine) {
    const uint64_t FourGiB = uint64_t(1) << 32;
    struct Case {
        std::string name;
        uint64_t rearLength; // length of the existing rear file
        bool fits;
    };
    const std::vector<Case> cases = {
        {"ends exactly at 4 GiB", FourGiB - 200, true},
        {"one byte past", FourGiB - 199, false},
        {"starts past", FourGiB + 10, false},
    };
    Bytes front(100, 0x33), rear(200, 0x44);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "BIG" + std::to_string(n++);
        {
            // A sparse rear file of the given length with the set's header.
            auto header = ImageFileSet::InitializeFileHeader("SUB", name, "Header");
            int fd = open((PathOf(name) + ".RIM").c_str(), O_RDWR | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, header.data(), header.size()), 512);
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.rearLength)), 0);
            close(fd);
        }
        auto set = MakeSet(name);
        AddComplete(*set, 1, 1, [&](ImageFileSetItem& item) {
            item.SetImage(StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size());
            item.SetImage(StorageFileRearImage, ImageColorTypeBitonal, rear.data(), rear.size());
        });
        EXPECT_EQ(set->Write(), c.fits);
        if (c.fits) {
            Bytes record = Record(File(name + ".IDX"), 0);
            EXPECT_EQ(U32(record, 14), static_cast<uint32_t>(FourGiB - 200));
            EXPECT_EQ(fs::file_size(PathOf(name) + ".RIM"), FourGiB);
        } else {
            EXPECT_TRUE(m_Log.HasLine("ERROR: Image file \"" + PathOf(name) + ".RIM\" would pass 4 GiB"))
                << m_Log.Text();
            // The front image appended before is taken back; no record is written.
            EXPECT_EQ(File(name + ".FIM").size(), 512u);
            EXPECT_EQ(File(name + ".IDX").size(), 512u);
            EXPECT_EQ(fs::file_size(PathOf(name) + ".RIM"), c.rearLength);
            EXPECT_EQ(set->ItemCount(), 1u);
        }
        fs::remove(PathOf(name) + ".RIM");
    }
}
