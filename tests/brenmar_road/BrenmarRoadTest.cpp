// Items through the whole LQ road: code lines decoded from the simulator's magnetic waveforms,
// images made by the library's codecs, the feeding faults and the device's other work.

#include "BrenmarRoadFixture.h"
#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pellix::test::brenmarroad {
namespace {

TEST_F(BrenmarRoad, TenDocumentsReachTheirPocketsWithTheirCodeLinesAndImages) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (const std::string& line : RoadCodeLines())
        AddDocument(line);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(10));
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE("item " + std::to_string(item.id));
        // The library marks a CMC-7 line with "E".
        EXPECT_EQ(item.micr, InCoreSymbols("E" + RoadCodeLines()[i]));
        EXPECT_EQ(item.state, 2);
        ExpectBitonal(item.frontBitonal, item.id, "front");
        ExpectBitonal(item.rearBitonal, item.id, "rear");
        ExpectGrey(item.frontGrey, item.id, "front");
        ExpectGrey(item.rearGrey, item.id, "rear");
    }
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    EXPECT_EQ(Count(EvIsDead), 0u);
}

} // namespace
} // namespace pellix::test::brenmarroad

namespace pellix::test::brenmarroad {
namespace {

// A jam or a double feed of the fourth document: the exception's fields as the core hands them
// to the application, then the rest of the hopper with the next start.
struct FeedFault {
    const char* name;
    int fault;
    long type, device, oemType;
    const char* oemName;
    size_t lost; // documents that never reach a pocket
};
void PrintTo(const FeedFault& c, std::ostream* out) { *out << c.name; }

class BrenmarRoadFeedFaults : public BrenmarRoad, public ::testing::WithParamInterface<FeedFault> {};

TEST_P(BrenmarRoadFeedFaults, RaiseAnExceptionThatRecoversAndTheRestFeed) {
    const FeedFault& c = GetParam();
    // The second start asks for more than the hopper holds. The library takes a read that ends with
    // no document for an empty hopper only when it saw the scanner armed since it enabled scanning;
    // at the road's time scale an arm shows for the 0.5 ms of a pick, or the 5 ms before an arm on
    // the empty hopper is given up, both less than a slow run's pause between polls, and unseen the
    // empty hopper was a feed failure. Here the last arm keeps waiting until the library stops it.
    ASSERT_EQ(sim.SetCondition(AttachBoard(LQSCANNERSIM_BOARD_RE240), LQSCANNERSIM_COND_FEED_WAITS, 1), 1);
    for (size_t i = 0; i < 8; ++i)
        AddDocument(RoadCodeLines()[i], i == 3 ? c.fault : 0);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedDoubleDocDetection", "true"}},
                                  {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(8));
    ASSERT_TRUE(WaitForCount(EvExceptionComplete, 1));
    const std::vector<Event> events = Events();
    const auto at = [&](long id) {
        return std::find_if(events.begin(), events.end(), [id](const Event& e) { return e.id == id; });
    };
    EXPECT_LT(at(EvInExceptionState), at(EvExceptionComplete));
    const std::vector<ExceptionSeen> seen = Exceptions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, c.type);
    EXPECT_EQ(seen[0].device, c.device);
    EXPECT_EQ(seen[0].oemType, c.oemType);
    EXPECT_EQ(seen[0].oemName, c.oemName);
    ASSERT_EQ(Pocketed().size(), 3u) << "the three documents ahead of the fault";

    ASSERT_NO_FATAL_FAILURE(Feed(8));
    EXPECT_EQ(sim.HopperCount(board), 0);
    std::vector<std::string> expected;
    for (size_t i = 0; i < 8; ++i)
        if (i < 3 || i >= 3 + c.lost)
            expected.push_back(InCoreSymbols("E" + RoadCodeLines()[i]));
    std::vector<std::string> pocketed;
    for (const Item& item : Pocketed()) {
        EXPECT_EQ(item.state, 2) << "item " << item.id;
        pocketed.push_back(item.micr);
    }
    EXPECT_EQ(pocketed, expected);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_EQ(Count(EvIsDead), 0u);
}

// The jammed document stays in the track for the operator; the double feed takes the next one
// with it.
INSTANTIATE_TEST_SUITE_P(Faults, BrenmarRoadFeedFaults,
                         ::testing::Values(FeedFault{"Jam", LQSCANNERSIM_DOC_JAM, 1, 1, -220, "R1000_PAPER_JAM", 1},
                                           FeedFault{"DoubleFeed", LQSCANNERSIM_DOC_DOUBLE_FEED, 26, 1, -217,
                                                     "R1000_DOUBLE_FEED", 2}),
                         [](const ::testing::TestParamInfo<FeedFault>& info) { return std::string(info.param.name); });

// The scanner leaves the bus while the application handles the third item's ItemInPocket: the
// core reports the transport dead, and every item it reported pocketed arrived whole.
TEST_F(BrenmarRoad, ADisconnectionWhileFeedingEndsInIsDeadWithNothingPocketedLost) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 8; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    std::atomic<bool> detached{false};
    {
        const auto detach = sim.Detach;
        const uint32_t device = board;
        OnItemInPocket([&detached, detach, device](size_t pocketed) {
            if (pocketed == 3 && !detached.exchange(true))
                detach(device);
        });
    }
    ASSERT_EQ(px.StartFeeding(0, 8), 0);
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    EXPECT_TRUE(detached.load());
    const std::vector<Item> items = Pocketed();
    ASSERT_GE(items.size(), 3u);
    ASSERT_LT(items.size(), 8u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(items[i].id));
        EXPECT_EQ(items[i].state, 2);
        EXPECT_EQ(items[i].micr, InCoreSymbols("E" + RoadCodeLines()[i]));
        ExpectBitonal(items[i].frontBitonal, items[i].id, "front");
        ExpectGrey(items[i].frontGrey, items[i].id, "front");
    }
    ShutDown();
    EXPECT_EQ(sim.OpenHandles(), 0) << "the library closed the vanished scanner's handle";
    // The image file set holds every pocketed item.
    const fs::path set = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(set.string() + ".IDX"), 512u + items.size() * 512u);
}

bool Has(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// Cleaning on a VU30: with its cover open it runs until the application cancels it.
TEST_F(BrenmarRoad, CleaningAVU30WithItsCoverOpenRunsUntilCancelled) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    ASSERT_EQ(sim.SetCondition(board, LQSCANNERSIM_COND_COVER_OPEN, 1), 1);
    ASSERT_NO_FATAL_FAILURE(Start({}, {}, false));
    ASSERT_EQ(px.StartCleaningMode(2), 0);
    ASSERT_TRUE(WaitForPellixState(px, 8, 10s)) << "state " << State();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(State(), 8) << "cleaning runs on";
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_Clean")) << PassThroughEvents().size();
    EXPECT_EQ(px.CancelCleaningMode(), 0);
    ASSERT_TRUE(WaitForPellixState(px, 2, 10s)) << "state " << State();
    EXPECT_TRUE(Has(PassThroughEvents(), "Key_CleanDone"));
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_CleanAbort"));
    EXPECT_EQ(Count(EvInExceptionState), 0u);
}

// With the cover closed it is refused: the cover-closed exception and the abort event.
TEST_F(BrenmarRoad, CleaningAVU30WithItsCoverClosedIsRefused) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    ASSERT_NO_FATAL_FAILURE(Start({}, {}, false));
    px.StartCleaningMode(2);
    ASSERT_TRUE(WaitForCount(EvInExceptionState, 1)) << "state " << State();
    const std::vector<ExceptionSeen> seen = Exceptions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].oemType, -647);
    EXPECT_EQ(seen[0].type, 32) << "CoverClosed";
    EXPECT_TRUE(Has(PassThroughEvents(), "Key_CleanAbort"));
    EXPECT_FALSE(Has(PassThroughEvents(), "Key_CleanDone"));
}

// The bytes the simulated board received on its print pipe so far.
uint32_t PrintBytes(const Simulator& sim, uint32_t board) {
    std::vector<uint8_t> data(1 << 22);
    uint32_t length = 0;
    EXPECT_EQ(sim.GetPrintData(board, data.data(), uint32_t(data.size()), &length), 1);
    return length;
}

// Batch mode on the RE240 with its ink-jet head: the application sets each item's text before it
// is fed, and the library sends the printer's lines with the items, without an exception.
TEST_F(BrenmarRoad, AnEndorsementSetBeforeFeedingReachesThePrintPipe) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    ASSERT_EQ(sim.SetCondition(board, LQSCANNERSIM_COND_INK_JET_HEAD, 1), 1);
    for (size_t i = 0; i < 3; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedRearEndorser", "true"}}, {{"Micr", "MagReaderType", "2"}}));
    const PellixFunctions* functions = &px;
    OnEvent([functions](long id) {
        if (id == EvReadyToSetEndorsement || id == EvNewItem)
            functions->SetEndorseText(1, 1, const_cast<char*>("PAID 2026-12-19"));
    });
    ASSERT_EQ(PrintBytes(sim, board), 0u);
    ASSERT_NO_FATAL_FAILURE(Feed(3));
    ASSERT_EQ(Pocketed().size(), 3u);
    EXPECT_GT(PrintBytes(sim, board), 0u);
    EXPECT_GT(Count(EvReadyToSetEndorsement), 0u);
    EXPECT_EQ(Count(EvInExceptionState), 0u) << "no missing ink-jet head";
}

} // namespace
} // namespace pellix::test::brenmarroad

namespace pellix::test::brenmarroad {
namespace {

// A decoded image, rows from the top.
struct Picture {
    uint32_t width = 0, height = 0;
    float dpi = 0;
    std::vector<uint32_t> rgba;
    bool Dark(uint32_t column, uint32_t row) const { return (rgba[size_t(row) * width + column] & 0xFF) < 100; }
};

Picture Decode(const Bytes& file) {
    Picture p;
    std::string error;
    tiff::LibtiffTags tags;
    EXPECT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_TRUE(tiff::DecodeRgbaWithLibtiff(file, p.rgba, p.width, p.height, error)) << error;
    p.dpi = tags.xResolution;
    return p;
}

// Where `inked` shows ink that `blank`, the same document's side without a print, does not.
struct NewInk {
    size_t pixels = 0;
    uint32_t top = UINT32_MAX, bottom = 0, left = UINT32_MAX, right = 0;
};

NewInk Compare(const Picture& inked, const Picture& blank) {
    NewInk ink;
    EXPECT_EQ(inked.width, blank.width);
    EXPECT_EQ(inked.height, blank.height);
    if (inked.width != blank.width || inked.height != blank.height)
        return ink;
    for (uint32_t row = 0; row < inked.height; ++row)
        for (uint32_t column = 0; column < inked.width; ++column)
            if (inked.Dark(column, row) && !blank.Dark(column, row)) {
                ++ink.pixels;
                ink.top = std::min(ink.top, row);
                ink.bottom = std::max(ink.bottom, row);
                ink.left = std::min(ink.left, column);
                ink.right = std::max(ink.right, column);
            }
    return ink;
}

// The first and last column and dot with ink in print data of columns of `bytes` bytes each (dot 0,
// the top one, in bit 0 of a column's first byte).
struct PrintedColumns {
    size_t first = SIZE_MAX, last = 0, top = SIZE_MAX, bottom = 0;
};

PrintedColumns Columns(const std::vector<uint8_t>& data, size_t bytes) {
    PrintedColumns c;
    for (size_t k = 0; k < data.size() / bytes; ++k)
        for (size_t dot = 0; dot < 8 * bytes; ++dot)
            if ((data[k * bytes + dot / 8] >> (dot % 8) & 1) != 0) {
                c.first = std::min(c.first, k);
                c.last = k;
                c.top = std::min(c.top, dot);
                c.bottom = std::max(c.bottom, dot);
            }
    return c;
}

std::vector<uint8_t> PrintData(const Simulator& sim, uint32_t board) {
    std::vector<uint8_t> data(1 << 22);
    uint32_t length = 0;
    EXPECT_EQ(sim.GetPrintData(board, data.data(), uint32_t(data.size()), &length), 1);
    data.resize(std::min<size_t>(length, data.size()));
    return data;
}

class BrenmarRoadEndorsement : public BrenmarRoad {
protected:
    // The RE240 with its ink-jet head and `count` documents; the first is fed alone
    // without a text, the rest with "PAID 2026-12-19" set from the core's endorsement moments on.
    void FeedBlankThenEndorsed(size_t count, const std::vector<std::array<std::string, 3>>& driverOptions,
                               const char* serial = nullptr) {
        AttachBoard(LQSCANNERSIM_BOARD_RE240, 0, serial);
        ASSERT_EQ(sim.SetCondition(board, LQSCANNERSIM_COND_INK_JET_HEAD, 1), 1);
        for (size_t i = 0; i < count; ++i)
            AddDocument(RoadCodeLines()[0]);
        ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedRearEndorser", "true"}}, driverOptions));
        ASSERT_NO_FATAL_FAILURE(Feed(1));
        ASSERT_EQ(Pocketed().size(), 1u);
        blankPrint = PrintData(sim, board).size();
        const PellixFunctions* functions = &px;
        OnEvent([functions](long id) {
            if (id == EvReadyToSetEndorsement)
                functions->SetFixedEndorseText(1, 1, const_cast<char*>("PAID 2026-12-19"));
        });
        ASSERT_EQ(px.SetFixedEndorseText(1, 1, const_cast<char*>("PAID 2026-12-19")), 0);
        ASSERT_NO_FATAL_FAILURE(Feed(long(count - 1)));
        ASSERT_EQ(Pocketed().size(), count);
    }
    size_t blankPrint = 0;
};

// The head the serial names: the 12-dot head prints two-byte columns at 96 per inch, the graphic
// one (third character '1' to '4') 20-byte columns of 160 dots at 300 per inch.
struct Head {
    const char* name;
    const char* serial;
    size_t columnBytes;
    double dots, dpi;
};
void PrintTo(const Head& h, std::ostream* out) { *out << h.name; }

class BrenmarRoadBatchEndorsement : public BrenmarRoadEndorsement, public ::testing::WithParamInterface<Head> {};

// Batch mode: the text set before the feed goes out with each item, and the head prints it on the
// rear ahead of the camera: the rear images the application receives show it where the head
// stands (its top dot 1.5 inches above the lower edge), as long as the library's print data, and
// nowhere else.
TEST_P(BrenmarRoadBatchEndorsement, ShowsOnTheRearImagesTheApplicationReceives) {
    const Head& head = GetParam();
    ASSERT_NO_FATAL_FAILURE(FeedBlankThenEndorsed(3, {{"Micr", "MagReaderType", "2"}}, head.serial));
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    const std::vector<uint8_t> data = PrintData(sim, board);
    ASSERT_GT(blankPrint, 0u) << "the library sends print data with each item";
    // Each item's print goes out in one piece of the same length; the blank item's had no dots.
    ASSERT_EQ(data.size(), 3 * blankPrint);
    const std::vector<uint8_t> second(data.begin() + long(blankPrint), data.begin() + long(2 * blankPrint));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), data.begin() + long(2 * blankPrint)));
    EXPECT_EQ(Columns(std::vector<uint8_t>(data.begin(), data.begin() + long(blankPrint)), head.columnBytes).first,
              SIZE_MAX);
    const PrintedColumns printed = Columns(second, head.columnBytes);
    ASSERT_NE(printed.first, SIZE_MAX) << "the print data holds dots";
    const double band = head.dots / head.dpi;
    const std::vector<Item> items = Pocketed();
    for (const auto& [name, side] : {std::pair{"grey", &Item::rearGrey}, std::pair{"bitonal", &Item::rearBitonal}}) {
        SCOPED_TRACE(name);
        const Picture blank = Decode(items[0].*side);
        ASSERT_GT(blank.dpi, 50.f);
        for (size_t i = 1; i < items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(items[i].id));
            const NewInk ink = Compare(Decode(items[i].*side), blank);
            ASSERT_GT(ink.pixels, 50u) << "the text is on the rear";
            const double dpi = blank.dpi;
            // Rows from the lower edge, in inches: where the printed dots stand below the head's top.
            const double high = (blank.height - ink.top) / dpi, low = (blank.height - 1 - ink.bottom) / dpi;
            EXPECT_NEAR(high, 1.5 - double(printed.top) / head.dpi, 0.04);
            EXPECT_NEAR(low, 1.5 - double(printed.bottom + 1) / head.dpi, 0.04);
            EXPECT_GE(low, 1.5 - band - 0.04);
            // As wide as the printed columns.
            const double wide = (ink.right - ink.left + 1) / dpi,
                         sent = double(printed.last - printed.first + 1) / head.dpi;
            EXPECT_NEAR(wide, sent, 0.1 * sent + 0.05);
        }
    }
    // The front is not printed on.
    EXPECT_EQ(Compare(Decode(items[1].frontGrey), Decode(items[0].frontGrey)).pixels, 0u);
}

INSTANTIATE_TEST_SUITE_P(Heads, BrenmarRoadBatchEndorsement,
                         ::testing::Values(Head{"TwelveDots", nullptr, 2, 12, 96},
                                           Head{"Graphic", "RE3A100000123456", 20, 160, 300}),
                         [](const ::testing::TestParamInfo<Head>& info) { return std::string(info.param.name); });

// Outside batch mode the text is the fixed endorsement, sent at once; the real library does not
// draw it (it has no call to end a drawn endorsement), so nothing reaches the rear.
TEST_F(BrenmarRoadEndorsement, AFixedEndorsementPrintsNothing) {
    ASSERT_NO_FATAL_FAILURE(
        FeedBlankThenEndorsed(2, {{"Micr", "MagReaderType", "2"}, {"Misc", "UseBatchMode", "false"}}));
    EXPECT_TRUE(Logged("The endorsement bitmap was not drawn"));
    const std::vector<Item> items = Pocketed();
    EXPECT_EQ(Compare(Decode(items[1].rearGrey), Decode(items[0].rearGrey)).pixels, 0u);
    EXPECT_EQ(Compare(Decode(items[1].rearBitonal), Decode(items[0].rearBitonal)).pixels, 0u);
}

} // namespace
} // namespace pellix::test::brenmarroad

namespace pellix::test::brenmarroad {
namespace {

// The records of an image file set's index, after its header: item id and the front image's length.
struct IndexRecord {
    uint32_t itemId;
    uint32_t frontLength;
};
std::vector<IndexRecord> IndexRecords(const fs::path& index) {
    const Bytes bytes = [&] {
        std::ifstream in(index, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    std::vector<IndexRecord> out;
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    for (size_t at = 512; at + 512 <= bytes.size(); at += 512)
        out.push_back({word(at), word(at + 9)});
    return out;
}

// The set's files below `folder`: the index records, and whether each image file and the end
// marker are there.
void ExpectWholeSet(const fs::path& set, const std::vector<Item>& items) {
    const std::vector<IndexRecord> records = IndexRecords(set.string() + ".IDX");
    ASSERT_EQ(records.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(records[i].itemId, uint32_t(items[i].id));
        EXPECT_EQ(records[i].frontLength, items[i].frontBitonal.size());
    }
    for (const char* extension : {".FIM", ".RIM", ".FI2", ".RI2", ".EOF"})
        EXPECT_TRUE(fs::is_regular_file(set.string() + extension)) << extension;
}

// A capture root that is a link to a folder elsewhere (another disk, say) is resolved when the
// options are enabled: the whole set goes below the folder it named then, also when the link is
// pointed elsewhere before feeding or while the items are on their way.
struct MovedLink {
    const char* name;
    size_t atItem; // 0: before feeding
};
void PrintTo(const MovedLink& c, std::ostream* out) { *out << c.name; }
class BrenmarRoadLinkedRoot : public BrenmarRoad, public ::testing::WithParamInterface<MovedLink> {};

TEST_P(BrenmarRoadLinkedRoot, TakesTheWholeSetBelowTheFolderItNamedAtEnableOptions) {
    const fs::path first = home() / "disk1" / "capture", second = home() / "disk2" / "capture";
    fs::create_directories(first);
    fs::create_directories(second);
    const fs::path link = home() / "images";
    fs::create_symlink(first, link);
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 6; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    EXPECT_TRUE(Logged("NOTE: Image capture root directory \"" + link.string() + "\" resolved to \"" +
                       first.string() + "\""));
    auto repoint = [link, second] {
        fs::remove(link);
        fs::create_symlink(second, link);
    };
    const size_t atItem = GetParam().atItem;
    if (atItem == 0)
        repoint();
    else
        OnItemInPocket([repoint, atItem](size_t pocketed) {
            if (pocketed == atItem)
                repoint();
        });
    ASSERT_NO_FATAL_FAILURE(Feed(6));
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 6u);
    ShutDown();
    ExpectWholeSet(first / "RUN1" / "SCAN0001", items);
    EXPECT_TRUE(fs::is_empty(second)) << "nothing below the folder the link names later";
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
}

INSTANTIATE_TEST_SUITE_P(Links, BrenmarRoadLinkedRoot,
                         ::testing::Values(MovedLink{"RepointedBeforeFeeding", 0}, MovedLink{"RepointedWhileFeeding", 3}),
                         [](const ::testing::TestParamInfo<MovedLink>& info) { return std::string(info.param.name); });

// Below the root no link is followed: a set folder planted as a link to a folder elsewhere is
// refused, and nothing is written where it points.
TEST_F(BrenmarRoad, ASetFolderThatIsALinkIsNotFollowed) {
    // The set that cannot be written is dropped at shut-down once the writer's wait is over.
    struct ShortWriterWait {
        ShortWriterWait() { setenv("PELLIX_IMAGE_WRITER_SHUTDOWN_WAIT_MS", "1500", 1); }
        ~ShortWriterWait() { unsetenv("PELLIX_IMAGE_WRITER_SHUTDOWN_WAIT_MS"); }
    } shortWait;
    const fs::path root = home() / "images", victim = home() / "victim";
    fs::create_directories(root);
    fs::create_directories(victim);
    fs::create_symlink(victim, root / "RUN1");
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 2; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(2));
    EXPECT_EQ(Pocketed().size(), 2u);
    ShutDown();
    EXPECT_TRUE(Logged("ERROR: Unable to write to image capture sub directory: \"" + (root / "RUN1").string() + "\""));
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_TRUE(fs::is_symlink(root / "RUN1"));
}

// The plug-in runs the VU30's second pass inside its 60 s wait for the item's output, 600 ms at
// the road's time scale: work on the host, which a thread sanitizer at full load stretched past
// that. A tenth of the scale leaves the wait 6 s; the scanner's own times barely matter here.
class BrenmarRoadTwoPass : public BrenmarRoad {
protected:
    BrenmarRoadTwoPass() : BrenmarRoad("10") {}
};

// Six cheques on a VU30 with the plug-in's shipped options (two-pass processing on): six items,
// in the order fed, each with its own code line and images.
TEST_F(BrenmarRoadTwoPass, AVU30WithTheShippedOptionsReportsEveryChequeOnce) {
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    for (size_t i = 0; i < 6; ++i)
        AddDocument(RoadCodeLines()[i]);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(6));
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 6u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(items[i].state, 2);
        EXPECT_EQ(items[i].micr, InCoreSymbols("E" + RoadCodeLines()[i]));
        ExpectBitonal(items[i].frontBitonal, items[i].id, "front");
        ExpectBitonal(items[i].rearBitonal, items[i].id, "rear");
        ExpectGrey(items[i].frontGrey, items[i].id, "front");
        ExpectGrey(items[i].rearGrey, items[i].id, "rear");
        if (i > 0) {
            EXPECT_NE(items[i].frontGrey, items[i - 1].frontGrey) << "its own images";
        }
    }
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    EXPECT_EQ(sim.HopperCount(board), 0);
    EXPECT_TRUE(Logged("VU30 is in Two-Pass Processing Mode, Calling DoSecondPassProcessing"));
}

size_t Threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A file the library opens by name in the working folder while the road starts, planted as a pipe
// or as a link to a device: the road starts, feeds and shuts down with no thread left.
struct PlantedFile {
    const char* name;
    bool pipe;
};
void PrintTo(const PlantedFile& c, std::ostream* out) { *out << c.name << (c.pipe ? " pipe" : " device"); }

class BrenmarRoadPlantedFile : public BrenmarRoad, public ::testing::WithParamInterface<PlantedFile> {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        BrenmarRoad::SetUp();
        m_Folder = home() / "work";
        fs::create_directories(m_Folder);
        m_Old = fs::current_path();
        fs::current_path(m_Folder);
    }
    void TearDown() override {
        BrenmarRoad::TearDown();
        fs::current_path(m_Old);
    }
    fs::path m_Folder, m_Old;
};

TEST_P(BrenmarRoadPlantedFile, LeavesTheRoadStartingAndShuttingDownWithNoThreadLeft) {
    const PlantedFile& c = GetParam();
    if (c.pipe)
        ASSERT_EQ(::mkfifo(c.name, 0600), 0);
    else
        fs::create_symlink("/dev/zero", c.name);
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (size_t i = 0; i < 2; ++i)
        AddDocument(RoadCodeLines()[i]);
    // A sanitizer's own thread starts with the process's first thread: it is there before counting.
    std::thread([] {}).join();
    const size_t before = Threads();
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    ASSERT_NO_FATAL_FAILURE(Feed(2));
    EXPECT_EQ(Pocketed().size(), 2u);
    ShutDown();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Threads() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Threads(), before);
    EXPECT_TRUE(fs::is_fifo(c.name) || fs::is_symlink(c.name));
}

INSTANTIATE_TEST_SUITE_P(Files, BrenmarRoadPlantedFile,
                         ::testing::Values(PlantedFile{"OutputDebugString.log", true},
                                           PlantedFile{"OutputDebugString.log", false},
                                           PlantedFile{"Eeprom.dat", true}, PlantedFile{"Eeprom.dat", false},
                                           PlantedFile{"Lq200_IJAsciiFont.bin", true},
                                           PlantedFile{"Lq200_IJAsciiFont.bin", false}),
                         [](const ::testing::TestParamInfo<PlantedFile>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name + (info.param.pipe ? "Pipe" : "Device");
                         });

} // namespace
} // namespace pellix::test::brenmarroad

namespace pellix::test::brenmarroad {
namespace {

// The instrumented trees run every step many times slower: there a tenth of the text goes the
// same way. The bounds only tell a stall or work that grows with the square of the text (minutes
// at this size) from a linear pass on a loaded machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRENMAR_ROAD_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRENMAR_ROAD_INSTRUMENTED 1
#endif
#endif
#ifdef BRENMAR_ROAD_INSTRUMENTED
constexpr size_t kMessagePairs = 80000;
constexpr auto kAtOnce = 30s;
#else
constexpr size_t kMessagePairs = 800000;
constexpr auto kAtOnce = 10s;
#endif

// The plug-in's data folder, where the core copied the bundle's shipped data.
fs::path PluginDataFolder(const fs::path& home) {
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "exception.msg" &&
            entry.path().parent_path().filename() == "Brenmar-LQSeries")
            return entry.path().parent_path();
    return {};
}

// The jam's message text in the data folder's message file: its description, then `pairs` pairs
// of an escaped line break and characters the exception document must encode, then its
// instructions.
void WriteJamText(const fs::path& data, size_t pairs) {
    std::string text = "Paper jam";
    for (size_t i = 0; i < pairs; ++i)
        text += "\\n%s&<";
    std::ofstream out(data / "exception.msg", std::ios::binary | std::ios::trunc);
    out << "[MessagesText]\nPossibleJam=" << text << ". Open the cover.\n";
}

// The message file is read afresh for every exception: a text of several megabytes, full of line
// breaks and characters the exception document must encode, still lets the jam reach the
// application at once.
TEST_F(BrenmarRoad, AJamWithAHugeMessageTextReachesTheApplicationAtOnce) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    AddDocument(RoadCodeLines()[0], LQSCANNERSIM_DOC_JAM);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    const fs::path data = PluginDataFolder(home());
    ASSERT_FALSE(data.empty());
    WriteJamText(data, kMessagePairs);
    ASSERT_GT(fs::file_size(data / "exception.msg"), kMessagePairs * 6);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvInExceptionState, 1, 40s));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, kAtOnce) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_EQ(Exceptions()[0].oemType, -220);
}

// The feed's exception events and its end, in the order the application heard them since `from`.
std::vector<long> ExceptionAndEnd(const std::vector<Event>& events, size_t from) {
    std::vector<long> ids;
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].id == EvInExceptionState || events[i].id == EvExceptionComplete ||
            events[i].id == EvFeedingStopped)
            ids.push_back(events[i].id);
    return ids;
}
const std::vector<long> kExceptionThenEnd = {EvInExceptionState, EvExceptionComplete, EvFeedingStopped};

// The application takes longer over a jam than the feeding thread waits for the exception's end
// (an operator at the scanner): the request still ends after the exception, not before it.
TEST_F(BrenmarRoad, AJamTheApplicationHandlesSlowlyStillCompletesBeforeTheFeedStops) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    AddDocument(RoadCodeLines()[0], LQSCANNERSIM_DOC_JAM);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    std::atomic<bool> decided{false};
    OnEvent([&](long id) {
        if (id != EvInExceptionState)
            return;
        // Held until the feeding thread has given up waiting and the request's end is decided.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!decided && std::chrono::steady_clock::now() < limit) {
            // Either the thread leaves the stop to the exception's end, or it stops the request now.
            decided = Logged("The exception is still open: its end stops the feed request.") ||
                      Logged("-> PluginMain::OnFeedingStopped(8)");
            std::this_thread::sleep_for(10ms);
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 4, 30s)) << "state " << State();
    OnEvent(nullptr);
    EXPECT_TRUE(decided);
    EXPECT_EQ(ExceptionAndEnd(Events(), 0), kExceptionThenEnd);
    EXPECT_EQ(CountLogged("ERROR: No answer within 600 ms while waiting for m_hFeedNextItemOrStop."), 2u);
}

// Threads that spin on the test's processors while it runs: the process is held to two of them,
// so that the threads of the road and these take turns there.
class BusyLoops {
public:
    explicit BusyLoops(int spinners) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof m_Saved, &m_Saved) == 0) {
            for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
                if (CPU_ISSET(cpu, &m_Saved)) {
                    CPU_SET(cpu, &mask);
                    ++kept;
                }
            m_Pinned = sched_setaffinity(0, sizeof mask, &mask) == 0;
        }
        for (int i = 0; i < spinners; ++i)
            m_Threads.emplace_back([this] {
                volatile unsigned long turns = 0;
                while (!m_Stop.load(std::memory_order_relaxed))
                    turns = turns + 1;
            });
    }
    ~BusyLoops() {
        m_Stop = true;
        for (std::thread& thread : m_Threads)
            thread.join();
        if (m_Pinned)
            sched_setaffinity(0, sizeof m_Saved, &m_Saved);
    }

private:
    cpu_set_t m_Saved{};
    bool m_Pinned = false;
    std::atomic<bool> m_Stop{false};
    std::vector<std::thread> m_Threads;
};

// Long enough that, in the sanitizer trees and beside the busy loops, reporting the exception takes
// longer than the feeding thread waits for its end (twice 600 ms at the road's time scale); the
// thread sanitizer's tree gets there with less.
#if defined(__SANITIZE_THREAD__)
#define BRENMAR_ROAD_THREAD_SANITIZER 1
#elif defined(__SANITIZE_ADDRESS__)
#define BRENMAR_ROAD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRENMAR_ROAD_THREAD_SANITIZER 1
#elif __has_feature(address_sanitizer)
#define BRENMAR_ROAD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(BRENMAR_ROAD_THREAD_SANITIZER)
// Under the thread checker each run takes about one and a half seconds; the slow application's
// case above shows the order there run by run.
constexpr size_t kLongMessagePairs = 100000;
constexpr int kJamRuns = 5;
#elif defined(BRENMAR_ROAD_ADDRESS_SANITIZER)
// Each run takes about two and a half seconds here; the slow application's case shows the order
// run by run.
constexpr size_t kLongMessagePairs = 200000;
constexpr int kJamRuns = 10;
#else
// Without a sanitizer the exception's end has always come in time; the slow application's case
// shows the order in this tree.
constexpr size_t kLongMessagePairs = 200000;
constexpr int kJamRuns = 10;
#endif

// A jam whose exception takes its time (a long message text, the processors shared with busy
// loops) still completes before its feed request ends: an application that waits for
// ExceptionComplete always gets it, and the next start finds the road ready.
TEST_F(BrenmarRoad, AJamWhoseExceptionTakesItsTimeCompletesBeforeTheFeedStops) {
    const BusyLoops busy(3);
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    for (int i = 0; i < kJamRuns; ++i)
        AddDocument(RoadCodeLines()[0], LQSCANNERSIM_DOC_JAM);
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"Micr", "MagReaderType", "2"}}));
    const fs::path data = PluginDataFolder(home());
    ASSERT_FALSE(data.empty());
    WriteJamText(data, kLongMessagePairs);
    for (int run = 1; run <= kJamRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const size_t before = Events().size();
        ASSERT_EQ(px.StartFeeding(0, 1), 0);
        ASSERT_TRUE(WaitForCount(EvFeedingStopped, size_t(run))) << "state " << State();
        ASSERT_TRUE(WaitForPellixState(px, 4, 30s)) << "state " << State();
        ASSERT_EQ(ExceptionAndEnd(Events(), before), kExceptionThenEnd);
    }
    EXPECT_EQ(Count(EvInExceptionState), size_t(kJamRuns));
    EXPECT_EQ(Count(EvIsDead), 0u);
}

} // namespace
} // namespace pellix::test::brenmarroad
