// Files the built library reads and writes by name, when the name is not an ordinary file, or the
// page written to it fails: answers come at once and no existing file is changed or removed.

#include "LogCapture.h"
#include "PixvoLibrary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `call` on a thread of its own; if it has not answered within a second, `unblock` frees it
// (so a test of a fault ends instead of hanging) and the answer is counted as late.
template <typename T>
T Within(bool& late, const std::function<T()>& call, const std::function<void()>& unblock) {
    auto answer = std::async(std::launch::async, call);
    late = answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready;
    if (late) {
        unblock();
        while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            unblock();
    }
    return answer.get();
}

// Opens the other end of a FIFO for a moment, which wakes whoever waits on it.
void WakeFifo(const fs::path& path) {
    for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
        const int fd = ::open(path.c_str(), flags);
        if (fd >= 0)
            ::close(fd);
    }
}

class PixvoFileSafety : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pixvo-safety-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A writer woken on a FIFO by the test must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        lib.open(PIXVO_LIBRARY);
        ASSERT_TRUE(lib.initialize("pellix_plugin", "2.1", &CaptureFuncs()));
        TakeLines();
    }
    void TearDown() override {
        lib.finalize();
        lib.close();
        fs::remove_all(dir);
    }

    // Files a page of the given description with one Filing step; releases whatever the handle holds.
    bool File(const fs::path& path, const std::string& option, int width, int height, int metric) {
        const int sync = metric <= 1 ? (width + 7) / 8 : metric == 3 ? width : width * 3;
        Pixvo_Image* image = lib.tNewImage(width, height, sync, 0, 200, 200, metric);
        std::memset(const_cast<void*>(image->getData()), 0x3C, std::size_t(sync) * std::size_t(height));
        const std::string request = "{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"" +
                                    path.string() + "\",\"fileformat\":\"auto\",\"option\":" +
                                    (option.empty() ? "{}" : option) + "}}}}";
        const bool ok = lib.execFilter(&image, request.c_str(), nullptr, 0);
        if (image != nullptr)
            image->release();
        return ok;
    }

    // Names in the folder other than those given: what a writer may have left behind.
    std::vector<std::string> Others(const std::vector<std::string>& known) {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end())
                others.push_back(name);
        }
        return others;
    }

    fs::path dir;
    pixvo::test::PixvoLibrary lib;
};

TEST_F(PixvoFileSafety, ReadingWhatIsNotARegularFileIsRefusedAtOnce) {
    struct Case {
        const char* name;
        const char* kind;  // "fifo", "zero" (a link to the endless device), "folder", "large"
        const char* why;
    } cases[] = {
        {"fifo.tif", "fifo", "not a regular file"},     {"fifo.bmp", "fifo", "not a regular file"},
        {"fifo.png", "fifo", "not a regular file"},     {"fifo.jpg", "fifo", "not a regular file"},
        {"fifo.raw", "fifo", "not a regular file"},     {"zero.tif", "zero", "not a regular file"},
        {"zero.raw", "zero", "not a regular file"},     {"zero.jpg", "zero", "not a regular file"},
        {"folder.png", "folder", "not a regular file"},
        {"large.raw", "large", "larger than the size allowed"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        const std::string kind = c.kind;
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "zero") {
            fs::create_symlink("/dev/zero", path);
        } else if (kind == "folder") {
            fs::create_directory(path);
        } else {
            // Sparse: one byte more than the reader takes.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, (off_t(4) << 30) + 1), 0);
            ::close(fd);
        }
        bool late = false;
        Pixvo_Image* image = Within<Pixvo_Image*>(
            late, [&] { return lib.newImageFromFile(path.c_str()); }, [&] { WakeFifo(path); });
        EXPECT_FALSE(late) << c.name;
        EXPECT_EQ(image, nullptr) << c.name;
        if (image != nullptr)
            image->release();
        EXPECT_TRUE(HasLine(TakeLines(), path.string() + " refused: " + c.why)) << c.name;
        fs::remove_all(path);
    }
}

TEST_F(PixvoFileSafety, AFailedPageOrAppendLeavesEveryExistingFileAsItWas) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        const char* kind;  // "text", "tiff", "readonly", "fifo", "node", "link"
        const char* option;
        // A page of 65501 lines is too tall for JPEG; "bincomp" 7 fails a bitonal TIFF page.
        int height, metric;
    } cases[] = {
        {"notes.tif", "text", "{\"multipage\":true}", 8, 3},
        {"two.tif", "tiff", "{\"multipage\":true,\"bincomp\":7}", 8, 0},
        {"tall.jpg", "text", "", 65501, 3},
        {"locked.tif", "readonly", "{\"bincomp\":7}", 8, 0},
        {"locked.jpg", "readonly", "", 65501, 3},
        {"pipe.tif", "fifo", "", 8, 3},
        {"pipe.bmp", "fifo", "", 8, 3},
        {"pipe.jpg", "fifo", "{\"multipage\":true}", 8, 3},
        {"node.tif", "node", "", 8, 3},
        {"node.bmp", "node", "", 8, 3},
        {"alias.jpg", "link", "", 65501, 3},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        const std::string kind = c.kind;
        const std::string before = "left as it was: " + std::string(c.name);
        std::vector<std::string> known = {c.name};
        if (kind == "node" && !root)
            continue;  // a device node is made only where the test runs as root
        if (kind == "text" || kind == "readonly") {
            WriteAll(path, before);
            if (kind == "readonly")
                fs::permissions(path, fs::perms::owner_read);
        } else if (kind == "tiff") {
            ASSERT_TRUE(File(path, "{\"multipage\":true}", 16, 4, 3));
            ASSERT_TRUE(File(path, "{\"multipage\":true}", 16, 5, 3));
        } else if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "node") {
            // The numbers of the device on which every write fails, in this test's own folder.
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
        } else if (kind == "link") {
            WriteAll(dir / "aliased.jpg", before);
            fs::create_symlink(dir / "aliased.jpg", path);
            known.push_back("aliased.jpg");
        }
        const std::string bytes = kind == "text" || kind == "readonly" || kind == "tiff" ? ReadAll(path) : "";
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        bool late = false;
        const bool filed = Within<bool>(
            late, [&] { return File(path, c.option, 16, c.height, c.metric); }, [&] { WakeFifo(path); });
        EXPECT_FALSE(late) << c.name;
        EXPECT_FALSE(filed) << c.name;
        struct stat after {};
        if (lstat(path.c_str(), &after) != 0) {
            ADD_FAILURE() << c.name << " is gone";
            for (const auto& entry : fs::directory_iterator(dir))
                fs::remove_all(entry.path());
            continue;
        }
        EXPECT_EQ(after.st_mode, st.st_mode) << c.name;
        EXPECT_EQ(after.st_ino, st.st_ino) << c.name;
        EXPECT_EQ(after.st_rdev, st.st_rdev) << c.name;
        if (!bytes.empty()) {
            EXPECT_EQ(ReadAll(path), bytes) << c.name;
        }
        if (kind == "link") {
            EXPECT_EQ(ReadAll(dir / "aliased.jpg"), before);
        }
        if (kind == "fifo" || kind == "node") {
            EXPECT_TRUE(HasLine(TakeLines(), path.string() + " refused: not a regular file")) << c.name;
        }
        EXPECT_EQ(Others(known), std::vector<std::string>{}) << c.name;
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove_all(entry.path());
    }
    // Without root a read-only file is not written at all; with it, only a whole page replaces it.
    const fs::path locked = dir / "locked.tif";
    WriteAll(locked, "read only");
    fs::permissions(locked, fs::perms::owner_read);
    EXPECT_EQ(File(locked, "", 16, 8, 3), root);
    EXPECT_EQ(ReadAll(locked) == "read only", !root);
    EXPECT_EQ(Others({"locked.tif"}), std::vector<std::string>{});
}

// A file whose last bytes cannot be written when it is closed (here: beyond the process's file size
// limit) replaces nothing.
TEST_F(PixvoFileSafety, AFileThatCannotBeWrittenWholeReplacesNothing) {
    const fs::path kept = dir / "kept.bmp";
    WriteAll(kept, "old");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 600;  // less than the page's 1206 bytes, which the stream holds until it is closed
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool keptAnswer = File(kept, "", 16, 8, 3);
    // A page whose file never came into being is no saved page either.
    const fs::path fresh = dir / "fresh.bmp";
    const bool freshAnswer = File(fresh, "", 16, 8, 3);
    // Every format: a page larger than the room answers false and leaves no file.
    std::vector<std::string> answered;
    const std::string loose = "{\"bincomp\":\"NONE\",\"compression\":0,\"quality\":100}";
    for (const char* name : {"big.tif", "big.png", "big.jpg", "big.raw"})
        if (File(dir / name, loose, 256, 256, 3) || fs::exists(dir / name))
            answered.push_back(name);
    Pixvo_Image* image = lib.tNewImage(16, 8, 16, 0, 200, 200, 3);
    std::memset(const_cast<void*>(image->getData()), 0x3C, 16 * 8);
    const fs::path saved = dir / "saved.bmp";
    const bool savedAnswer = image->save(saved.c_str());
    image->release();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_FALSE(keptAnswer) << "the page is not in the file";
    EXPECT_FALSE(freshAnswer) << "the page is not in the file";
    EXPECT_FALSE(savedAnswer) << "the image is not in the file";
    EXPECT_EQ(answered, std::vector<std::string>{});
    EXPECT_EQ(ReadAll(kept), "old");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_EQ(Others({"kept.bmp"}), std::vector<std::string>{});
    EXPECT_TRUE(HasLine(TakeLines(), "cannot be written whole"));
}

TEST_F(PixvoFileSafety, AWholePageReplacesTheFileKeepingItsModeAndItsLinks) {
    // A new file is the owner's only.
    const fs::path fresh = dir / "fresh.tif";
    ASSERT_TRUE(File(fresh, "", 16, 8, 3));
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file keeps its mode; a link keeps pointing at the file, which gets the page.
    const fs::path kept = dir / "kept.bmp";
    WriteAll(kept, "old");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(kept, dir / "alias.bmp");
    ASSERT_TRUE(File(dir / "alias.bmp", "", 16, 8, 3));
    EXPECT_TRUE(fs::is_symlink(dir / "alias.bmp"));
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadAll(kept).substr(0, 2), "BM");
    // An append to an existing TIFF adds its page.
    ASSERT_TRUE(File(fresh, "{\"multipage\":true}", 16, 9, 3));
    Pixvo_Image* image = lib.newImageFromFile(fresh.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getHeight(), 8);  // the first page, as it was
    image->release();
    EXPECT_EQ(Others({"fresh.tif", "kept.bmp", "alias.bmp"}), std::vector<std::string>{});
    // A link to no file is no target.
    fs::create_symlink(dir / "nowhere.tif", dir / "dangling.tif");
    EXPECT_FALSE(File(dir / "dangling.tif", "", 16, 8, 3));
    EXPECT_FALSE(fs::exists(dir / "nowhere.tif"));
    EXPECT_TRUE(HasLine(TakeLines(), "refused: a link to no file"));
}

// A file of several names gets the page under every name, as a file written in place would.
TEST_F(PixvoFileSafety, AFileOfSeveralNamesGetsThePageUnderEachName) {
    for (const char* name : {"linked.bmp", "linked.tif"}) {
        const fs::path path = dir / name;
        const fs::path other = dir / (std::string("other-") + name);
        WriteAll(path, "old contents");
        fs::create_hard_link(path, other);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        ASSERT_TRUE(File(path, "", 16, 8, 3)) << name;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
        EXPECT_EQ(after.st_nlink, 2u) << name;
        EXPECT_EQ(ReadAll(other), ReadAll(path)) << name;
        EXPECT_NE(ReadAll(path).find(name[7] == 'b' ? "BM" : "II*"), std::string::npos) << name;
        EXPECT_EQ(std::size_t(after.st_size), ReadAll(path).size()) << name;
    }
    EXPECT_EQ(Others({"linked.bmp", "other-linked.bmp", "linked.tif", "other-linked.tif"}),
              std::vector<std::string>{});
}

// A file another user owns, that this process may write, keeps its owner and group when a page
// replaces it, as a file written in place would (needs the right to give files away).
TEST_F(PixvoFileSafety, AReplacedFileKeepsItsOwnerAndGroup) {
    const uid_t uid = geteuid() == 0 ? 4321 : geteuid();
    const gid_t gid = getegid() == 0 ? 4322 : getegid();
    for (const char* name : {"owned.bmp", "owned.tif", "owned.png"}) {
        const fs::path path = dir / name;
        WriteAll(path, "old");
        if (chown(path.c_str(), uid, gid) != 0 || uid == geteuid())
            GTEST_SKIP() << "files cannot be given to another user here";
        ASSERT_EQ(chmod(path.c_str(), 0664), 0);
        ASSERT_TRUE(File(path, "", 16, 8, 3)) << name;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid) << name;
        EXPECT_EQ(st.st_gid, gid) << name;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << name;
        EXPECT_NE(ReadAll(path), "old") << name;
    }
    EXPECT_EQ(Others({"owned.bmp", "owned.tif", "owned.png"}), std::vector<std::string>{});
}

} // namespace
