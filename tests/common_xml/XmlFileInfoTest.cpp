#include "Util/XmlFileInfo.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

using pellix::test::ReadFile;
using pellix::test::WriteFile;
namespace fs = std::filesystem;

namespace {

class XmlFileTest : public pellix::test::TempHomeTest {};

const std::string kDocument = "<InitializePlugin>\n  <LocalDataDirectory>/data &amp; more</LocalDataDirectory>\n"
                              "  <OEMLoggingEnabled>true</OEMLoggingEnabled>\n</InitializePlugin>\n";

TEST_F(XmlFileTest, DocumentRoundTripsThroughAFile) {
    XmlFileInfo doc;
    ASSERT_TRUE(doc.Read(kDocument));
    fs::path path = home() / "doc.xml";
    WriteFile(path, "a much longer content that the write must replace entirely\n");
    ASSERT_TRUE(doc.WriteToFile(path.string()));
    EXPECT_EQ(ReadFile(path), kDocument);

    XmlFileInfo back;
    ASSERT_TRUE(back.ReadFromFile(path.string()));
    EXPECT_EQ(back.GetValue("/InitializePlugin/LocalDataDirectory", true), "/data & more");
    std::string text;
    ASSERT_TRUE(back.Write(text));
    EXPECT_EQ(text, kDocument);
}

// A document longer than the file it replaces, while the disk has no room for it (full, or a size
// limit): the write is refused and the old file stays whole, never emptied and half written.
TEST_F(XmlFileTest, AWriteThatFindsNoRoomKeepsTheOldFile) {
    const std::string old = "<Old>\n  <Kept>1</Kept>\n</Old>\n";
    fs::path path = home() / "doc.xml";
    WriteFile(path, old);
    XmlFileInfo doc;
    ASSERT_TRUE(doc.Read(kDocument));
    ASSERT_GT(kDocument.size(), old.size() + 16);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = old.size() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = doc.WriteToFile(path.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), old);

    // With room again the document replaces the whole file, also a longer one.
    ASSERT_TRUE(doc.WriteToFile(path.string()));
    EXPECT_EQ(ReadFile(path), kDocument);
}

// A file already larger than the room left, replaced by a shorter document that still does not fit:
// the write stops part-way. The answer is false and the old file stays byte for byte, not the new
// document's first part followed by the old one's rest, which reads as a whole document.
TEST_F(XmlFileTest, AWriteCutPartWayLeavesTheOldFileByteForByte) {
    XmlFileInfo old;
    std::string path;
    ASSERT_TRUE(old.AddContainer("/Old", path));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(old.AddValue(path, "Kept", "%d", i));
    std::string oldText;
    old.Write(oldText);
    XmlFileInfo doc;
    ASSERT_TRUE(doc.AddContainer("/New", path));
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(doc.AddValue(path, "Item", "%d", i));
    std::string newText;
    doc.Write(newText);
    const rlim_t room = 1024;
    ASSERT_GT(newText.size(), room);
    ASSERT_LT(newText.size(), oldText.size());

    fs::path file = home() / "doc.xml";
    WriteFile(file, oldText);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = room;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = doc.WriteToFile(file.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(ReadFile(file) == oldText) << "the old file was changed";
    XmlFileInfo back;
    ASSERT_TRUE(back.ReadFromFile(file.string()));
    EXPECT_EQ(back.GetElementCount("/Old/Kept"), 300);
    EXPECT_EQ(back.GetElementCount("New"), 0);

    ASSERT_TRUE(doc.WriteToFile(file.string()));
    EXPECT_EQ(ReadFile(file), newText);
}

TEST_F(XmlFileTest, FilesThatCannotBeOpenedLeaveDocumentAndDiskAlone) {
    XmlFileInfo doc;
    ASSERT_TRUE(doc.Read(kDocument));
    EXPECT_FALSE(doc.WriteToFile((home() / "no-such-folder" / "doc.xml").string()));
    EXPECT_FALSE(fs::exists(home() / "no-such-folder"));
    EXPECT_FALSE(doc.WriteToFile(home().string()));
    EXPECT_FALSE(doc.ReadFromFile((home() / "missing.xml").string()));
    EXPECT_FALSE(doc.ReadFromFile(home().string()));
    // Only regular files are read: a pipe would wait for a writer, a device might never end.
    fs::path pipe = home() / "pipe.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(doc.ReadFromFile(pipe.string()));
    EXPECT_FALSE(doc.ReadFromFile("/dev/zero"));
    std::string text;
    doc.Write(text);
    EXPECT_EQ(text, kDocument);
}

// A pipe named as the target is refused at once, with or without a reader, and nothing goes into it.
TEST_F(XmlFileTest, WriteRefusesAPipeWithoutWaiting) {
    XmlFileInfo doc;
    ASSERT_TRUE(doc.Read(kDocument));
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "pipe with a reader" : "pipe without a reader");
        fs::path pipe = home() / (withReader ? "read.xml" : "lone.xml");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        int reader = withReader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto write = std::async(std::launch::async, [&] { return doc.WriteToFile(pipe.string()); });
        bool answered = write.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        if (!answered && reader < 0)
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK); // lets a blocked open go on
        EXPECT_TRUE(answered) << "the write waited on the pipe";
        EXPECT_FALSE(write.get());
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "text went into the pipe";
        ::close(reader);
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
}

TEST_F(XmlFileTest, FileContentReadsLikeText) {
    fs::path path = home() / "in.xml";
    WriteFile(path, "<?xml version=\"1.0\"?>\r\n<A>1</A>\r\n<B x='1'>2</B>\r\n");
    XmlFileInfo doc;
    EXPECT_FALSE(doc.ReadFromFile(path.string())) << "malformed content fails the read";
    std::string text;
    doc.Write(text);
    EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<A>1</A>\n");

    WriteFile(path, "");
    EXPECT_TRUE(doc.ReadFromFile(path.string()));
    doc.Write(text);
    EXPECT_EQ(text, "");
}

} // namespace
