// The list of sets, its writer thread and the capture sink, on real files and a real thread.

#include "ImageCapture/ImageCaptureDiskWriter.h"
#include "ImageCapture/ImageFileSetList.h"
#include "ImageCapture/ImageFileSetWriter.h"
#include "SetFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace pellix::test;
using namespace std::chrono_literals;

namespace {

// Polls until `done` holds; false when it does not within the bound.
template <class Done> bool WaitFor(Done done, std::chrono::milliseconds bound = 10s) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Bytes Image(uint8_t fill, size_t size) { return Bytes(size, fill); }

class ImageFileSetListTest : public TempHomeTest {
protected:
    void SetUp() override {
        m_List.UseLog(m_Log.get());
        fs::create_directories(Root());
    }
    fs::path Root() const { return home() / "root"; }

    TestLog m_Log;
    ImageFileSetList m_List;
};

class CaptureSinkTest : public TempHomeTest {
protected:
    void SetUp() override {
        m_Sink = std::make_unique<ImageCaptureDiskWriter>();
        m_Sink->UseLog(m_Log.get());
    }
    void TearDown() override { m_Sink.reset(); }
    fs::path Root() const { return home() / "capture"; }
    // Connects with front and rear files needed, root and sub folder set.
    void Start(const std::string& sub = "SUB") {
        ASSERT_TRUE(m_Sink->Connect());
        m_Sink->SetImageFilesNeeded(true, true, false, false);
        ASSERT_TRUE(m_Sink->SetSubDirectory(sub));
        ASSERT_TRUE(m_Sink->SetRootDirectory(Root().string()));
    }
    void Item(uint64_t uid, bool complete = true) {
        ASSERT_TRUE(m_Sink->AddItem(uid, static_cast<int64_t>(uid)));
        Bytes front = Image(static_cast<uint8_t>(uid), 100 + uid), rear = Image(0xEE, 50);
        ASSERT_TRUE(m_Sink->SetItemImage(uid, StorageFileFrontImage, ImageColorTypeBitonal, front.data(), front.size()));
        ASSERT_TRUE(m_Sink->SetItemImage(uid, StorageFileRearImage, ImageColorTypeBitonal, rear.data(), rear.size()));
        std::string data = "item " + std::to_string(uid);
        ASSERT_TRUE(m_Sink->SetItemBinData(uid, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        if (complete) {
            ASSERT_TRUE(m_Sink->SetItemImagesComplete(uid));
        }
    }
    // Item ids of the records of a set's index file.
    std::vector<uint32_t> Ids(const std::string& set) const {
        Bytes index = ReadBytes(Root() / "SUB" / (set + ".IDX"));
        std::vector<uint32_t> ids;
        for (size_t offset = 512; offset + 512 <= index.size(); offset += 512)
            ids.push_back(U32(index, offset));
        return ids;
    }
    bool Exists(const std::string& name) const { return fs::exists(Root() / "SUB" / name); }

    TestLog m_Log;
    std::unique_ptr<ImageCaptureDiskWriter> m_Sink;
};

} // namespace

// ---- the list ----

TEST_F(ImageFileSetListTest, ASetStartsOnlyWhenTheRootTheSubFolderOrTheNameChanges) {
    EXPECT_FALSE(m_List.AddItem(1, 1)) << "nothing is pending right after construction";
    EXPECT_TRUE(m_List.ListIsEmpty());

    m_List.SetNextRootDirectory(Root().string());
    ASSERT_TRUE(m_List.AddItem(1, 1));
    ImageFileSet* first = m_List.GetYoungestFileSet();
    EXPECT_EQ(first->GetPath(), (Root() / "Default").string());
    EXPECT_TRUE(m_Log.HasLine("Caching new image file set: \"" + (Root() / "Default").string() + "\"."));

    // The same values, or a new header text, start nothing.
    m_List.SetNextRootDirectory(Root().string());
    m_List.SetNextFileSetName("Default");
    m_List.SetNextFileSetHeaderText("new text");
    ASSERT_TRUE(m_List.AddItem(2, 2));
    EXPECT_EQ(m_List.GetYoungestFileSet(), first);
    EXPECT_EQ(first->ItemCount(), 2u);
    EXPECT_FALSE(m_List.AddItem(2, 3)) << "the unique id is cached already";

    // A name change: the next item starts a set and closes the former as complete.
    m_List.SetNextFileSetName("B");
    EXPECT_EQ(m_List.GetCurrentFileSet(false), first) << "nothing happens before the next item";
    ASSERT_TRUE(m_List.AddItem(3, 3));
    ImageFileSet* second = m_List.GetYoungestFileSet();
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(second->GetPath(), (Root() / "B").string());
    EXPECT_EQ(m_List.GetItemFileSet(1), first);
    EXPECT_EQ(m_List.GetItemFileSet(3), second);
    EXPECT_EQ(m_List.ItemCount(), 3u);
    EXPECT_EQ(m_List.GetFileSetToWrite(), first);

    // A closed current set takes nothing until the next change.
    EXPECT_TRUE(m_List.CloseCurrentFileSet(false));
    EXPECT_FALSE(m_List.CloseCurrentFileSet(false));
    EXPECT_FALSE(m_List.AddItem(4, 4));
    EXPECT_EQ(m_List.CreateNextFileSet(), nullptr);
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create new image file set: \"" + (Root() / "B").string() +
                              "\". Set name has not changed."));
    m_List.SetNextSubDirectory("S");
    ASSERT_TRUE(m_List.AddItem(4, 4));
    EXPECT_EQ(m_List.GetYoungestFileSet()->GetPath(), (Root() / "S" / "B").string());
}

TEST_F(ImageFileSetListTest, PathsJoinTheNonEmptyPartsWithSingleSeparators) {
    struct Case {
        std::string root, sub, name, path;
    };
    const std::vector<Case> cases = {
        {"/r", "s", "n", "/r/s/n"},   {"/r/", "s", "n", "/r/s/n"}, {"/r", "", "n", "/r/n"},
        {"/r", "s", "", "/r/s"},      {"", "s", "n", "s/n"},       {"", "", "n", "n"},
        {"/", "s", "n", "/s/n"},      {"r", "", "", "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ImageFileSetList list;
        list.SetNextRootDirectory(c.root);
        list.SetNextSubDirectory(c.sub);
        list.SetNextFileSetName(c.name);
        ImageFileSet* set = list.CreateNextFileSet();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetPath(), c.path);
    }
}

TEST_F(ImageFileSetListTest, ResetRestoresTheNameAndTheNeededFilesButKeepsTheFolders) {
    m_List.SetNextRootDirectory(Root().string());
    m_List.SetNextSubDirectory("S");
    m_List.SetNextFileSetName("X");
    m_List.SetNextFileSetHeaderText("kept");
    m_List.SetImageFilesNeeded(true, true, true, true);
    m_List.Reset();
    EXPECT_EQ(m_List.GetNextFileSetName(), "Default");
    EXPECT_EQ(m_List.GetNextRootDirectory(), Root().string());
    EXPECT_EQ(m_List.GetNextSubDirectory(), "S");
    EXPECT_FALSE(m_List.AddItem(1, 1)) << "Reset leaves no change pending";

    m_List.SetNextFileSetName("Y");
    fs::create_directories(Root() / "S");
    ASSERT_TRUE(m_List.AddItem(1, 1));
    m_List.GetItem(1)->SetComplete();
    m_List.CloseCurrentFileSet(true);
    ImageFileSet* set = m_List.GetFileSetToWrite();
    ASSERT_TRUE(set->Write());
    EXPECT_FALSE(fs::exists(Root() / "S" / "Y.FIM")) << "no image file is needed after Reset";
    Bytes index = ReadBytes(Root() / "S" / "Y.IDX");
    ASSERT_EQ(index.size(), 1024u);
    EXPECT_EQ(Slice(index, 0, 4), (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_EQ(Slice(index, 128, 2), (Bytes{'Y', 0}));
}

TEST_F(ImageFileSetListTest, DiscardingAnItemOfAnOlderSetDropsEveryYoungerSet) {
    m_List.SetNextRootDirectory(Root().string());
    for (uint64_t uid : {1, 2, 3}) {
        m_List.SetNextFileSetName("N" + std::to_string(uid));
        ASSERT_TRUE(m_List.AddItem(uid, static_cast<int64_t>(uid)));
    }
    ASSERT_TRUE(m_List.AddItem(4, 4)); // joins N3
    EXPECT_EQ(m_List.ItemCount(), 4u);

    EXPECT_FALSE(m_List.DiscardItem(2)) << "N2 is closed and refuses, yet the younger sets are dropped first";
    EXPECT_TRUE(m_Log.HasLine("Discarded file set \"" + (Root() / "N3").string() + "\""));
    EXPECT_EQ(m_List.GetYoungestFileSet()->GetPath(), (Root() / "N2").string());
    EXPECT_EQ(m_List.ItemCount(), 2u) << "items 1 and 2 stay: a closed set refuses the discard";
    EXPECT_EQ(m_List.GetItem(4), nullptr);

    EXPECT_FALSE(m_List.DiscardItem(99));
    EXPECT_TRUE(m_Log.HasLine("ImageFileSetList::GetItemFileSet(99) item is not in main file set list."));
    ImageFileSetList empty;
    empty.UseLog(m_Log.get());
    EXPECT_EQ(empty.GetItem(5), nullptr);
    EXPECT_TRUE(m_Log.HasLine(
        "ImageFileSetList::GetItemFileSet(5) unable to find the requested item in the file set list. List is empty."));
}

TEST_F(ImageFileSetListTest, DiscardingAnItemOfTheOpenSetRemovesIt) {
    m_List.SetNextRootDirectory(Root().string());
    ASSERT_TRUE(m_List.AddItem(1, 1));
    ASSERT_TRUE(m_List.AddItem(2, 2));
    EXPECT_TRUE(m_List.DiscardItem(1));
    EXPECT_EQ(m_List.ItemCount(), 1u);
    EXPECT_EQ(m_List.ItemsReadyToBeWritten(), 1u);
    EXPECT_FALSE(m_List.ListIsEmpty());
}

// ---- the writer ----

TEST_F(ImageFileSetListTest, OneWriteRequestFinishesEveryWaitingSet) {
    m_List.SetNextRootDirectory(Root().string());
    for (uint64_t uid : {1, 2, 3}) {
        m_List.SetNextFileSetName("W" + std::to_string(uid));
        ASSERT_TRUE(m_List.AddItem(uid, static_cast<int64_t>(uid)));
        m_List.GetItem(uid)->SetComplete();
    }
    m_List.CloseCurrentFileSet(true);
    {
        ImageFileSetWriter writer;
        writer.UseLog(m_Log.get());
        writer.UseFileSetList(&m_List);
        EXPECT_TRUE(writer.ImagesInQueue());
        writer.Write();
        EXPECT_TRUE(WaitFor([&] { return m_List.ListIsEmpty(); })) << m_Log.Text();
        EXPECT_FALSE(writer.ImagesInQueue());
    }
    for (const char* name : {"W1", "W2", "W3"}) {
        EXPECT_EQ(ReadBytes(Root() / (std::string(name) + ".IDX")).size(), 1024u) << name;
        EXPECT_TRUE(fs::exists(Root() / (std::string(name) + ".EOF"))) << name;
        EXPECT_TRUE(m_Log.HasLine("Removed image file set from queue: \"" + (Root() / name).string() + "\"."));
    }
}

TEST_F(ImageFileSetListTest, DestroyingTheWriterDropsWhatItCannotWriteAfterTheBound) {
    // The root is taken away and a file put in its place.
    m_List.SetNextRootDirectory(Root().string());
    ASSERT_TRUE(m_List.AddItem(1, 1));
    m_List.GetItem(1)->SetComplete();
    m_List.CloseCurrentFileSet(true);
    fs::remove_all(Root());
    WriteFile(Root(), "a file");

    auto destroyed = std::async(std::launch::async, [&] {
        ImageFileSetWriter writer;
        writer.UseLog(m_Log.get());
        writer.SetShutdownWait(300ms, 20ms);
        writer.UseFileSetList(&m_List);
        writer.Write();
    });
    ASSERT_EQ(destroyed.wait_for(20s), std::future_status::ready) << "the writer's destruction did not end";
    EXPECT_TRUE(m_List.ListIsEmpty());
    EXPECT_TRUE(m_Log.HasLine("ERROR: Image file set could not be written to disk and is dropped: \"" +
                              (Root() / "Default").string() + "\" (1 cached items)."))
        << m_Log.Text();
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image file: \"" + (Root() / "Default").string() + ".IDX\""));
}

TEST_F(ImageFileSetListTest, AFailedWriteIsRetriedWhileTheWriterWaitsToEnd) {
    m_List.SetNextRootDirectory((Root() / "late").string());
    ASSERT_TRUE(m_List.AddItem(1, 1));
    m_List.GetItem(1)->SetComplete();
    m_List.CloseCurrentFileSet(true);
    auto destroyed = std::async(std::launch::async, [&] {
        ImageFileSetWriter writer;
        writer.UseLog(m_Log.get());
        writer.SetShutdownWait(10s, 20ms);
        writer.UseFileSetList(&m_List);
        writer.Write();
    });
    // The folder appears while the writer waits to end.
    ASSERT_TRUE(WaitFor([&] { return m_Log.HasLine("ERROR: Unable to create image file"); }));
    fs::create_directories(Root() / "late");
    ASSERT_EQ(destroyed.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(ReadBytes(Root() / "late" / "Default.IDX").size(), 1024u);
    EXPECT_TRUE(fs::exists(Root() / "late" / "Default.EOF"));
    EXPECT_FALSE(m_Log.HasLine("is dropped"));
}

// ---- the sink ----

TEST_F(CaptureSinkTest, ANameChangeGivesTwoSetsEachClosedWithItsEndMarker) {
    Start();
    ASSERT_TRUE(m_Sink->SetNextFileSetName("SETA"));
    Item(1);
    Item(2);
    ASSERT_TRUE(m_Sink->SetNextFileSetName("SETB"));
    Item(3);
    ASSERT_TRUE(m_Sink->CloseFileSet(true));
    EXPECT_TRUE(m_Sink->FlushImages()) << m_Log.Text();

    EXPECT_EQ(Ids("SETA"), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Ids("SETB"), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(Exists("SETA.EOF"));
    EXPECT_TRUE(Exists("SETB.EOF"));
    Bytes index = ReadBytes(Root() / "SUB" / "SETA.IDX"), fim = ReadBytes(Root() / "SUB" / "SETA.FIM");
    Bytes second = Record(index, 1);
    EXPECT_EQ(Slice(fim, U32(second, 5), U32(second, 9)), Image(2, 102));
    EXPECT_EQ(Slice(second, 26, 6), (Bytes{'i', 't', 'e', 'm', ' ', '2'}));
    EXPECT_TRUE(m_Log.HasLine("Image flush complete."));

    auto destroyed = std::async(std::launch::async, [&] { m_Sink.reset(); });
    EXPECT_EQ(destroyed.wait_for(5s), std::future_status::ready);
}

TEST_F(CaptureSinkTest, DisconnectWritesASetThatOnlyWaitedBehindAnotherAndClosesTheCurrentOne) {
    // A, B and C each get one item; C's stays incomplete. Write requests come with completed
    // items and at the close; the sets they cannot finish must still reach the disk.
    Start();
    m_Sink->SetNextFileSetName("A");
    Item(1);
    m_Sink->SetNextFileSetName("B");
    Item(2);
    m_Sink->SetNextFileSetName("C");
    Item(3, false);
    ASSERT_TRUE(m_Sink->Disconnect());

    EXPECT_TRUE(m_Log.HasLine("Automatically closed current image file set"));
    EXPECT_TRUE(m_Log.HasLine("Image flush complete.")) << m_Log.Text();
    EXPECT_FALSE(m_Log.HasLine("Image flush failed"));
    EXPECT_EQ(Ids("A"), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Ids("B"), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(Exists("C.EOF"));
    EXPECT_FALSE(Exists("C.IDX")) << "the incomplete item was dropped, no file was needed";
    EXPECT_TRUE(m_Log.HasLine("Discarding incomplete item ID = 3 (3)"));
    // The incomplete item held the closed set back until the second wait.
    for (const char* line : {"Disconnecting from image capture sink.", "Flushing queued images to disk",
                             "Images In Queue: [true]", "Images remain in queue", "Discarding incomplete items...",
                             "Attempting re-flush...", "Disconnected from image capture sink."})
        EXPECT_TRUE(m_Log.HasLine(line)) << line;

    // Disconnected: the set name is back to "Default" and nothing is needed any more.
    ASSERT_TRUE(m_Sink->Connect());
    m_Sink->SetNextFileSetName("Default");
    m_Sink->SetSubDirectory("OTHER");
    ASSERT_TRUE(m_Sink->AddItem(9, 9));
    ASSERT_TRUE(m_Sink->SetItemImagesComplete(9));
    ASSERT_TRUE(m_Sink->CloseFileSet(true));
    ASSERT_TRUE(m_Sink->FlushImages());
    EXPECT_TRUE(fs::exists(Root() / "OTHER" / "Default.IDX"));
    EXPECT_FALSE(fs::exists(Root() / "OTHER" / "Default.FIM"));
}

TEST_F(CaptureSinkTest, RootFoldersAreCheckedAndCreatedForTheOwner) {
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path&)> prepare; // gives the root to set
        bool accepted;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"existing folder", [](const fs::path& base) { fs::create_directories(base / "there"); return base / "there"; },
         true, ""},
        {"missing chain", [](const fs::path& base) { return base / "new" / "deeper"; }, true,
         "NOTE: Created image capture root directory: "},
        {"regular file", [](const fs::path& base) { WriteFile(base / "file", "x"); return base / "file"; }, false,
         "ERROR: Unable to write to image capture root directory: "},
        {"below a regular file", [](const fs::path& base) { WriteFile(base / "plain", "x"); return base / "plain" / "x"; },
         false, "ERROR: caught exception("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path base = home() / c.name;
        fs::create_directories(base);
        fs::path root = c.prepare(base);
        ImageCaptureDiskWriter sink;
        sink.UseLog(m_Log.get());
        EXPECT_EQ(sink.SetRootDirectory(root.string()), c.accepted);
        if (!c.line.empty()) {
            EXPECT_TRUE(m_Log.HasLine(c.line)) << m_Log.Text();
        }
        if (c.accepted) {
            struct stat status {};
            ASSERT_EQ(stat(root.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
        }
    }
    EXPECT_EQ(m_Log.CountLines("NOTE: Created image capture root directory: "), 1u);
    struct stat status {};
    ASSERT_EQ(stat((home() / "missing chain" / "new").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(CaptureSinkTest, TheSubFolderIsMadeOnceARootIsAccepted) {
    EXPECT_TRUE(m_Sink->SetSubDirectory("EARLY")) << "no root yet: only recorded";
    EXPECT_FALSE(fs::exists(Root() / "EARLY"));
    ASSERT_TRUE(m_Sink->SetRootDirectory(Root().string()));
    EXPECT_TRUE(fs::is_directory(Root() / "EARLY"));
    EXPECT_TRUE(m_Log.HasLine("NOTE: Created image capture sub directory: \"" + (Root() / "EARLY").string() + "\""));

    EXPECT_TRUE(m_Sink->SetSubDirectory(""));
    EXPECT_TRUE(m_Sink->SetSubDirectory("LATE"));
    EXPECT_TRUE(fs::is_directory(Root() / "LATE"));

    WriteFile(Root() / "PLAIN", "x");
    EXPECT_FALSE(m_Sink->SetSubDirectory("PLAIN"));
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to write to image capture sub directory: \"" + (Root() / "PLAIN").string() +
                              "\""));
    EXPECT_FALSE(m_Sink->SetSubDirectory("no/such/chain"));
    EXPECT_TRUE(m_Log.HasLine("ERROR: Unable to create image capture sub directory: "));
}

TEST_F(CaptureSinkTest, CallsForUnknownItemsAndIdleCallsDoNothing) {
    EXPECT_TRUE(m_Sink->Disconnect());
    EXPECT_EQ(m_Log.Text(), "") << "Disconnect when not connected does nothing";

    EXPECT_TRUE(m_Sink->FlushImages());
    EXPECT_TRUE(m_Log.HasLine("Images In Queue: [false]"));
    EXPECT_TRUE(m_Log.HasLine("Image flush complete."));
    EXPECT_FALSE(m_Log.HasLine("Releasing CPU"));

    uint8_t byte = 1;
    EXPECT_FALSE(m_Sink->SetItemImagesComplete(5));
    EXPECT_FALSE(m_Sink->SetItemBinData(5, &byte, 1));
    EXPECT_FALSE(m_Sink->SetItemImage(5, StorageFileFrontImage, ImageColorTypeBitonal, &byte, 1));
    EXPECT_FALSE(m_Sink->DiscardItem(5));
    EXPECT_FALSE(m_Sink->CloseFileSet(true));
    EXPECT_FALSE(m_Sink->AddItem(5, 5)) << "no root folder has given a change yet";

    ASSERT_TRUE(m_Sink->Connect());
    EXPECT_TRUE(m_Log.HasLine("Connected to local image capture sink."));
    ASSERT_TRUE(m_Sink->Disconnect());
    EXPECT_FALSE(m_Log.HasLine("Automatically closed current image file set"));
    EXPECT_TRUE(m_Log.HasLine("Disconnected from image capture sink."));
}

TEST_F(CaptureSinkTest, ASinkWhoseRootBecameAFileEndsWithinItsBound) {
    Start();
    m_Sink->SetWriterShutdownWait(300ms, 20ms);
    m_Sink->SetNextFileSetName("GONE");
    fs::remove_all(Root());
    WriteFile(Root(), "a file");
    Item(1);

    // The flush gives up after its two waits; the disconnection still completes.
    EXPECT_TRUE(m_Sink->Disconnect());
    EXPECT_TRUE(m_Log.HasLine("Images are still in queue.  Image flush failed.  Aborting flush.")) << m_Log.Text();
    EXPECT_FALSE(m_Log.HasLine("Image flush complete."));
    EXPECT_TRUE(m_Log.HasLine("Disconnected from image capture sink."));

    auto destroyed = std::async(std::launch::async, [&] { m_Sink.reset(); });
    ASSERT_EQ(destroyed.wait_for(20s), std::future_status::ready) << "the sink's destruction did not end";
    EXPECT_TRUE(m_Log.HasLine("is dropped")) << m_Log.Text();
}

TEST_F(CaptureSinkTest, ItemsCachedWhileTheWriterWritesAllReachTheirSets) {
    Start();
    const int sets = 4, perSet = 25;
    uint64_t uid = 1;
    for (int s = 0; s < sets; ++s) {
        m_Sink->SetNextFileSetName("T" + std::to_string(s));
        for (int i = 0; i < perSet; ++i)
            Item(uid++);
    }
    ASSERT_TRUE(m_Sink->Disconnect());
    uid = 1;
    for (int s = 0; s < sets; ++s) {
        std::vector<uint32_t> expected;
        for (int i = 0; i < perSet; ++i)
            expected.push_back(static_cast<uint32_t>(uid++));
        EXPECT_EQ(Ids("T" + std::to_string(s)), expected) << s;
        EXPECT_TRUE(Exists("T" + std::to_string(s) + ".EOF"));
    }
}

// An item marked complete belongs to the writer: later changes for its unique id are refused and
// it is written as it was completed. An item of that id cached again in a younger set is the one
// still being filled, and gets the changes.
TEST_F(CaptureSinkTest, AnItemHandedToTheWriterIsNotChangedByLaterCalls) {
    Start();
    m_Sink->SetWriterShutdownWait(5s, 20ms);
    m_Sink->SetNextFileSetName("OLD");
    // Without the sub folder no write succeeds, so the completed item stays cached.
    fs::remove_all(Root() / "SUB");
    Item(1);
    Bytes other = Image(0x77, 33);
    std::string text = "later";
    EXPECT_FALSE(m_Sink->SetItemImage(1, StorageFileFrontImage, ImageColorTypeBitonal, other.data(), other.size()));
    EXPECT_FALSE(m_Sink->SetItemBinData(1, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(m_Log.HasLine("ERROR: Image capture: item ID = 1 (1) is complete; its cached data no longer changes."))
        << m_Log.Text();

    m_Sink->SetNextFileSetName("NEW");
    ASSERT_TRUE(m_Sink->AddItem(1, 11)) << "a younger set caches the id anew";
    EXPECT_TRUE(m_Sink->SetItemImage(1, StorageFileFrontImage, ImageColorTypeBitonal, other.data(), other.size()));
    EXPECT_TRUE(m_Sink->SetItemBinData(1, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(m_Sink->SetItemImagesComplete(1));

    fs::create_directories(Root() / "SUB");
    ASSERT_TRUE(m_Sink->CloseFileSet(true));
    ASSERT_TRUE(m_Sink->FlushImages()) << m_Log.Text();
    ASSERT_EQ(Ids("OLD"), (std::vector<uint32_t>{1}));
    ASSERT_EQ(Ids("NEW"), (std::vector<uint32_t>{11}));
    struct Expected {
        std::string set;
        Bytes front;
        std::string data;
    };
    for (const Expected& e : {Expected{"OLD", Image(1, 101), "item 1"}, Expected{"NEW", other, text}}) {
        SCOPED_TRACE(e.set);
        Bytes record = Record(ReadBytes(Root() / "SUB" / (e.set + ".IDX")), 0);
        Bytes fim = ReadBytes(Root() / "SUB" / (e.set + ".FIM"));
        EXPECT_EQ(U32(record, 9), e.front.size());
        EXPECT_EQ(Slice(fim, U32(record, 5), U32(record, 9)), e.front);
        EXPECT_EQ(Slice(record, 26, e.data.size()), Bytes(e.data.begin(), e.data.end()));
    }
}

// The same calls made while the writer writes the item must not touch what it writes or frees.
TEST_F(CaptureSinkTest, CallsForAnItemWhileTheWriterWritesItLeaveItWhole) {
    Start();
    m_Sink->SetNextFileSetName("RACE");
    Bytes other = Image(0x55, 4000);
    for (uint64_t uid = 1; uid <= 200; ++uid) {
        Item(uid);
        m_Sink->SetItemImage(uid, StorageFileFrontImage, ImageColorTypeBitonal, other.data(), other.size());
        m_Sink->SetItemImagesComplete(uid);
    }
    ASSERT_TRUE(m_Sink->CloseFileSet(true));
    ASSERT_TRUE(m_Sink->FlushImages()) << m_Log.Text();
    Bytes index = ReadBytes(Root() / "SUB" / "RACE.IDX"), fim = ReadBytes(Root() / "SUB" / "RACE.FIM");
    ASSERT_EQ(index.size(), 512u * 201);
    for (uint64_t uid = 1; uid <= 200; ++uid) {
        Bytes record = Record(index, uid - 1);
        EXPECT_EQ(Slice(fim, U32(record, 5), U32(record, 9)), Image(static_cast<uint8_t>(uid), 100 + uid)) << uid;
    }
}
