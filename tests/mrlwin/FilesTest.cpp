// Handles and files: the open modes, reads and writes, seeks, sizes, searches and path helpers.

#include "MrlWinFixture.h"

#include "MrlWin/Handles.h"
#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace mrlwin::test {
namespace {

std::string ReadText(const std::filesystem::path& path) {
    return pellix::test::ReadFile(path);
}
void WriteText(const std::filesystem::path& path, const std::string& text) {
    pellix::test::WriteFile(path, text);
}
namespace fs = std::filesystem;

struct OpenCase {
    const char* name;
    DWORD access;
    DWORD disposition;
    std::optional<std::string> before; // none: no file
    long long seekTo;                  // -1: no seek
    std::string written;
    std::optional<std::string> after; // none: the open fails
};

class OpenModes : public MrlWinTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenModes, CreateFileLeavesTheFileAsTheDispositionSays) {
    const OpenCase& c = GetParam();
    const std::string path = file("data.bin");
    if (c.before) {
        WriteText(path, *c.before);
    }
    HANDLE h = CreateFileA(path.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
    if (!c.after) {
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(CountLines('E', path + " could not open"), 1);
        if (c.before) {
            EXPECT_EQ(ReadText(path), *c.before);
        }
        return;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    if (c.seekTo >= 0) {
        EXPECT_EQ(SetFilePointer(h, c.seekTo, nullptr, FILE_BEGIN), 0u);
    }
    DWORD count = 0;
    EXPECT_EQ(WriteFile(h, c.written.data(), static_cast<DWORD>(c.written.size()), &count, nullptr), TRUE);
    EXPECT_EQ(count, c.written.size());
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(ReadText(path), *c.after);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    if (!c.before) {
        EXPECT_EQ(info.st_mode & 077, 0u) << "files the layer makes are owner-only";
    }
}

constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;

INSTANTIATE_TEST_SUITE_P(
    Dispositions, OpenModes,
    ::testing::Values(
        // A re-created file holds only what is written after (a 10-byte file given 5 bytes holds 5).
        OpenCase{"CreateAlwaysEmpties", W, CREATE_ALWAYS, "0123456789", -1, "abcde", "abcde"},
        OpenCase{"CreateAlwaysReadWriteEmpties", RW, CREATE_ALWAYS, "0123456789", -1, "abcde", "abcde"},
        OpenCase{"CreateAlwaysMakes", W, CREATE_ALWAYS, std::nullopt, -1, "abc", "abc"},
        // Open-always keeps the contents and honours a seek before the write.
        OpenCase{"OpenAlwaysHonoursSeek", W, OPEN_ALWAYS, "0123456789", 2, "xy", "01xy456789"},
        OpenCase{"OpenAlwaysReadWriteHonoursSeek", RW, OPEN_ALWAYS, "0123456789", 8, "xyz", "01234567xyz"},
        OpenCase{"OpenAlwaysMakes", W, OPEN_ALWAYS, std::nullopt, -1, "abc", "abc"},
        OpenCase{"CreateNewMakes", W, CREATE_NEW, std::nullopt, -1, "abc", "abc"},
        OpenCase{"CreateNewRefusesExisting", W, CREATE_NEW, "0123456789", -1, "abc", std::nullopt},
        OpenCase{"OpenExistingNeverEmpties", W, OPEN_EXISTING, "0123456789", -1, "ab", "ab23456789"},
        OpenCase{"OpenExistingReadWriteNeverEmpties", RW, OPEN_EXISTING, "0123456789", 9, "Z", "012345678Z"},
        OpenCase{"OpenExistingNeedsTheFile", W, OPEN_EXISTING, std::nullopt, -1, "ab", std::nullopt},
        OpenCase{"TruncateExistingEmpties", W, TRUNCATE_EXISTING, "0123456789", -1, "ab", "ab"},
        OpenCase{"NeitherReadNorWriteFails", 0, OPEN_ALWAYS, "0123456789", -1, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MrlWinTest, ReadingAMissingFileFailsWithOneLineNamingThePath) {
    const std::string path = file("missing.bin");
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    ASSERT_EQ(CapturedLines().size(), 1u);
    EXPECT_EQ(CountLines('E', path + " could not open"), 1);
}

TEST_F(MrlWinTest, FileSizeCountsOnlyWhatReachedTheFile) {
    const std::string path = file("size.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string data(100, 'x');
    ASSERT_EQ(WriteFile(h, data.data(), 100, nullptr, nullptr), TRUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    EXPECT_EQ(FlushFileBuffers(h), TRUE);
    DWORD high = 77;
    EXPECT_EQ(GetFileSize(h, &high), 100u);
    EXPECT_EQ(high, 77u);
    fs::remove(path);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE) << "a removed file cannot be examined";
    CloseHandle(h);
}

class OpenFile : public MrlWinTest {
protected:
    void SetUp() override {
        MrlWinTest::SetUp();
        std::string data;
        for (int i = 0; i < 100; ++i)
            data += static_cast<char>(i);
        WriteText(file("hundred.bin"), data);
        m_handle =
            CreateFileA(file("hundred.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(m_handle);
        MrlWinTest::TearDown();
    }
    HANDLE m_handle = nullptr;
};

TEST_F(OpenFile, ReadPastTheEndFailsAndTheStreamStaysFailed) {
    char buffer[200];
    DWORD count = 1234;
    ASSERT_EQ(ReadFile(m_handle, buffer, 90, &count, nullptr), TRUE);
    EXPECT_EQ(count, 90u);
    count = 1234;
    EXPECT_EQ(ReadFile(m_handle, buffer, 20, &count, nullptr), FALSE);
    EXPECT_EQ(count, 1234u) << "the out count is not written";
    EXPECT_EQ(ReadFile(m_handle, buffer, 1, &count, nullptr), FALSE);
    EXPECT_EQ(CountLines('E', "fstream::read() faild"), 2);
    // A failed stream cannot be moved: the move reports failure.
    EXPECT_EQ(SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
}

struct SeekCase {
    const char* name;
    long long start; // position before the move
    long long distance;
    DWORD method;
    DWORD result;
    int byteThere; // the next byte read, -1 when the move fails
};

class Seeks : public OpenFile, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Seeks, SetFilePointerMovesOrFails) {
    const SeekCase& c = GetParam();
    ASSERT_EQ(SetFilePointer(m_handle, c.start, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(SetFilePointer(m_handle, c.distance, nullptr, c.method), c.result);
    if (c.byteThere >= 0) {
        unsigned char byte = 0;
        ASSERT_EQ(ReadFile(m_handle, &byte, 1, nullptr, nullptr), TRUE);
        EXPECT_EQ(byte, c.byteThere);
    } else {
        EXPECT_EQ(CountLines('E', "Invalid handle"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Seeks,
                         ::testing::Values(SeekCase{"FromEnd", 0, -18, FILE_END, 0, 82},
                                           SeekCase{"FromBegin", 50, 7, FILE_BEGIN, 0, 7},
                                           SeekCase{"FromCurrent", 50, 7, FILE_CURRENT, 0, 57},
                                           SeekCase{"UnknownMethodIsBegin", 50, 9, 7, 0, 9},
                                           SeekCase{"BeforeTheStart", 10, -11, FILE_CURRENT, 0xFFFFFFFF, -1},
                                           SeekCase{"BeforeTheStartFromEnd", 0, -101, FILE_END, 0xFFFFFFFF,
                                                    -1},
                                           SeekCase{"PastTheLargestPositionFromCurrent", 50, LLONG_MAX,
                                                    FILE_CURRENT, 0xFFFFFFFF, -1},
                                           SeekCase{"PastTheLargestPositionFromEnd", 0, LLONG_MAX, FILE_END,
                                                    0xFFFFFFFF, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenFile, SeekWithAHighPartIsNotImplemented) {
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(m_handle, 1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(CountLines('E', "Not implemented"), 1);
}

TEST_F(OpenFile, OverlappedRecordsAreNotImplemented) {
    OVERLAPPED overlapped{};
    char byte;
    EXPECT_EQ(ReadFile(m_handle, &byte, 1, nullptr, &overlapped), FALSE);
    EXPECT_EQ(WriteFile(m_handle, &byte, 1, nullptr, &overlapped), FALSE);
    EXPECT_EQ(CountLines('E', "no implementation"), 2);
}

TEST_F(OpenFile, WritingAReadOnlyFileFails) {
    EXPECT_EQ(WriteFile(m_handle, "x", 1, nullptr, nullptr), FALSE);
    EXPECT_EQ(CountLines('E', "fstream::write() failed"), 1);
}

TEST_F(MrlWinTest, ValuesThatAreNoFileHandleAreRefusedAndNeverUsed) {
    int foreign = 0;
    CHandle_Find* find = newCHandle_Find();
    const HANDLE values[] = {INVALID_HANDLE_VALUE, nullptr, &foreign, static_cast<HANDLE>(*find)};
    for (HANDLE value : values) {
        ClearCapturedLines();
        char buffer[4];
        EXPECT_EQ(ReadFile(value, buffer, 4, nullptr, nullptr), static_cast<BOOL>(0xFFFFFFFF));
        EXPECT_EQ(WriteFile(value, buffer, 4, nullptr, nullptr), static_cast<BOOL>(0xFFFFFFFF));
        EXPECT_EQ(SetFilePointer(value, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(value, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(FlushFileBuffers(value), FALSE);
        EXPECT_EQ(CountLines('E', "Invalid handle"), 5);
    }
    find->release();
}

TEST_F(MrlWinTest, ClosingTwiceOrClosingAForeignValueIsHarmless) {
    HANDLE h = CreateFileA(file("twice.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(WriteFile(h, "abc", 3, nullptr, nullptr), TRUE);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(ReadText(file("twice.bin")), "abc") << "closing flushes";
    EXPECT_EQ(CountLines('E', "Invalid handle"), 0);
    EXPECT_EQ(CloseHandle(h), TRUE);
    int foreign = 0;
    EXPECT_EQ(CloseHandle(&foreign), TRUE);
    EXPECT_EQ(CloseHandle(nullptr), TRUE);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), TRUE);
    EXPECT_EQ(CountLines('E', "Invalid handle"), 2);
    EXPECT_EQ(cvtCHandle_File(h), nullptr);
}

TEST_F(MrlWinTest, HandleKindsConvertOnlyToTheirOwnKind) {
    CHandle_File* f = newCHandle_File();
    CHandle_Find* d = newCHandle_Find();
    CHandle_Module* m = newCHandle_Module();
    EXPECT_EQ(f->getType(), 0);
    EXPECT_EQ(d->getType(), 1);
    EXPECT_EQ(m->getType(), 3);
    EXPECT_EQ(cvtCHandle_File(*f), f);
    EXPECT_EQ(cvtCHandle_Find(*f), nullptr);
    EXPECT_EQ(cvtCHandle_Find(*d), d);
    EXPECT_EQ(cvtCHandle_Module(*d), nullptr);
    EXPECT_EQ(cvtCHandle_Module(*m), m);
    EXPECT_EQ(cvtCHandle_File(nullptr), nullptr);
    EXPECT_EQ(cvtCHandle_File(INVALID_HANDLE_VALUE), nullptr);
    f->release();
    d->release();
    m->release();
}

TEST_F(MrlWinTest, WidePathsOfAnyLengthInUtf8Open) {
    // Each of these characters takes more bytes in UTF-8 than the one wide character it is.
    const std::wstring name = L"\u00c4\u20ac\U0001d11e\u00e9\u20ac\U0001d11e.bin";
    const std::wstring path = std::wstring(home().wstring()) + L"/" + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(WriteFile(h, "w", 1, nullptr, nullptr), TRUE);
    CloseHandle(h);
    EXPECT_EQ(
        ReadText(home() / "\xc3\x84\xe2\x82\xac\xf0\x9d\x84\x9e\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e.bin"),
        "w");
    EXPECT_EQ(CreateFileW(L"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountLines('E', "lpFileName is blank"), 1);
    const wchar_t surrogate[] = {L'/', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(CreateFileW(surrogate, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountLines('E', "WideCharToMultiByte() failed"), 1);
}

TEST_F(MrlWinTest, FilesInTheTemporaryFolderAreNeverReachedThroughALink) {
    const std::string target = file("victim.txt");
    WriteText(target, "keep");
    const std::string link = tempFolder() + "planted.html";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (DWORD disposition : {DWORD(OPEN_ALWAYS), DWORD(CREATE_ALWAYS), DWORD(OPEN_EXISTING)})
        EXPECT_EQ(CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadText(target), "keep");
    // Elsewhere a link is a link.
    const std::string elsewhere = file("link.txt");
    ASSERT_EQ(symlink(target.c_str(), elsewhere.c_str()), 0);
    HANDLE h = CreateFileA(elsewhere.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

class Search : public MrlWinTest {
protected:
    void SetUp() override {
        MrlWinTest::SetUp();
        for (const char* name :
             {"b.dat", "a.dat", "c.txt", "xCharParse00001.bmp", "dat", "CharParse00001.bmp"})
            WriteText(home() / "find" / name, "");
    }
    std::vector<std::string> FindAll(const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA record;
        std::memset(&record, 0x5A, sizeof record);
        HANDLE h = FindFirstFile(pattern.c_str(), &record);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        EXPECT_EQ(record.dwFileAttributes, 0x5A5A5A5Au) << "only the name is written";
        do
            names.push_back(record.cFileName);
        while (FindNextFile(h, &record));
        EXPECT_EQ(FindClose(h), TRUE);
        return names;
    }
    std::string folder() const { return (home() / "find").string(); }
};

TEST_F(Search, PatternsFindTheirEntriesInNameOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"/*.dat", {"a.dat", "b.dat"}},
        {"", {".", "..", "CharParse00001.bmp", "a.dat", "b.dat", "c.txt", "dat", "xCharParse00001.bmp"}},
        {"/*.*", {".", "..", "CharParse00001.bmp", "a.dat", "b.dat", "c.txt", "dat", "xCharParse00001.bmp"}},
        // Any other pattern is a literal name suffix.
        {"/CharParse00001.bmp", {"CharParse00001.bmp", "xCharParse00001.bmp"}},
        {"/*.txt", {}},
        {"/c.txt", {"c.txt"}},
    };
    for (const auto& [suffix, expected] : cases)
        EXPECT_EQ(FindAll(folder() + suffix), expected) << suffix;
}

TEST_F(Search, NothingFoundIsTheInvalidHandle) {
    WIN32_FIND_DATAA record{};
    EXPECT_EQ(FindFirstFile((folder() + "/none.bin").c_str(), &record), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountLines('I', "FindNextFile() failed"), 1);
    EXPECT_EQ(FindFirstFile((folder() + "/nofolder/x.bin").c_str(), &record), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountLines('I', "opendir return 2"), 1);
    EXPECT_EQ(FindClose(INVALID_HANDLE_VALUE), FALSE);
    EXPECT_EQ(FindNextFile(nullptr, &record), FALSE);
    EXPECT_EQ(CountLines('E', "Invalid handle"), 2);
}

TEST_F(Search, ASearchClosedAsAHandleGivesItsFolderBack) {
    const auto openFiles = [] { return pellix::test::FilesIn("/proc/self/fd").size(); };
    const size_t before = openFiles();
    WIN32_FIND_DATAA record{};
    HANDLE h = FindFirstFile(folder().c_str(), &record);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openFiles(), before + 1);
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(openFiles(), before);
    EXPECT_EQ(FindNextFile(h, &record), FALSE);
}

TEST_F(Search, APatternWithoutFolderSearchesTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(folder());
    EXPECT_EQ(FindAll("c.txt"), std::vector<std::string>{"c.txt"});
    fs::current_path(before);
}

TEST_F(MrlWinTest, TemporaryNames) {
    char path[MAX_PATH];
    EXPECT_EQ(GetTempFileName("/tmp", "CAXY", 255, path), 255u);
    EXPECT_STREQ(path, "/tmp/CAXff.tmp");
    EXPECT_EQ(GetTempFileName(tempFolder().c_str(), nullptr, 0x1a, path), 0x1au);
    EXPECT_EQ(std::string(path), tempFolder() + "1a.tmp");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(GetTempFileName(nullptr, "CA", 1, path), 0u);
    EXPECT_EQ(CountLines('W', "Invalid input (null)"), 1);
}

TEST_F(MrlWinTest, AFreeTemporaryNameIsCreatedOwnerOnlyAndNeverThroughALink) {
    const std::string folder = home().string() + "/tmp";
    // A planted link takes the first name; the search goes past it without touching its target.
    WriteText(file("victim.txt"), "keep");
    ASSERT_EQ(symlink(file("victim.txt").c_str(), (folder + "/CA1.tmp").c_str()), 0);
    char first[MAX_PATH];
    char second[MAX_PATH];
    const UINT a = GetTempFileName(folder.c_str(), "CA", 0, first);
    const UINT b = GetTempFileName(folder.c_str(), "CA", 0, second);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(std::string(first), folder + "/CA2.tmp");
    struct stat info;
    ASSERT_EQ(lstat(first, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadText(file("victim.txt")), "keep");
    // The caller then re-creates it for reading and writing.
    HANDLE h = CreateFileA(first, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(MrlWinTest, TemporaryFolder) {
    char buffer[1024];
    unsetenv("PELLIX_MORROW_DEBUG_DIR");
    EXPECT_EQ(GetTempPath(sizeof buffer, buffer), 4u);
    EXPECT_STREQ(buffer, "/tmp/");
    setenv("PELLIX_MORROW_DEBUG_DIR", (home() / "debug").c_str(), 1);
    const std::string expected = (home() / "debug").string() + "/";
    EXPECT_EQ(GetTempPath(sizeof buffer, buffer), expected.size() - 1);
    EXPECT_EQ(std::string(buffer), expected);
    char small[4];
    GetTempPath(sizeof small, small);
    EXPECT_EQ(std::string(small), expected.substr(0, 3)) << "always terminated";
}

TEST_F(MrlWinTest, FoldersAreOwnerOnlyAndNeverMadeWithASecurityRecord) {
    SECURITY_ATTRIBUTES security{};
    EXPECT_EQ(CreateDirectory(file("sec").c_str(), &security), FALSE);
    EXPECT_FALSE(fs::exists(file("sec")));
    EXPECT_EQ(CreateDirectory(file("plain").c_str(), nullptr), TRUE);
    struct stat info;
    ASSERT_EQ(stat(file("plain").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(CreateDirectory(file("plain").c_str(), nullptr), FALSE);
}

TEST_F(MrlWinTest, CopyMoveDeleteAndExistence) {
    WriteText(file("src.bin"), std::string(200000, 'q'));
    WriteText(file("dst.bin"), "old contents that are longer");
    EXPECT_EQ(CopyFile(file("src.bin").c_str(), file("dst.bin").c_str(), TRUE), TRUE);
    EXPECT_EQ(ReadText(file("dst.bin")), std::string(200000, 'q'));
    EXPECT_EQ(CopyFile(file("none.bin").c_str(), file("dst2.bin").c_str(), FALSE), FALSE);
    EXPECT_EQ(CountLines('E', "input file stream cound not load"), 1);
    EXPECT_EQ(CopyFile(file("src.bin").c_str(), file("no/such/dst.bin").c_str(), FALSE), FALSE);
    EXPECT_EQ(CountLines('E', "output file stream cound not write"), 1);
    EXPECT_EQ(MoveFile(file("dst.bin").c_str(), file("moved.bin").c_str()), TRUE);
    EXPECT_EQ(PathFileExists(file("dst.bin").c_str()), FALSE);
    EXPECT_EQ(PathFileExists(file("moved.bin").c_str()), TRUE);
    EXPECT_EQ(DeleteFile(file("moved.bin").c_str()), TRUE);
    EXPECT_EQ(DeleteFile(file("moved.bin").c_str()), FALSE);
    EXPECT_EQ(SetFileAttributes(file("src.bin").c_str(), 0x80), TRUE);
}

// A copy onto the source itself, by its name or through a second link, must not empty it.
TEST_F(MrlWinTest, CopyOntoItselfKeepsTheDataAndFails) {
    const std::string data(64, 'k');
    WriteText(file("self.bin"), data);
    ASSERT_EQ(link(file("self.bin").c_str(), file("alias.bin").c_str()), 0);
    for (const char* target : {"self.bin", "alias.bin"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(CopyFile(file("self.bin").c_str(), file(target).c_str(), FALSE), FALSE);
        EXPECT_EQ(ReadText(file("self.bin")), data);
    }
    EXPECT_EQ(CountLines('E', "output file stream cound not write"), 2);
}

TEST_F(MrlWinTest, PathHelpers) {
    char title[16];
    EXPECT_EQ(GetFileTitle("/a/b/MrlMocr.framework", title, sizeof title), 0);
    EXPECT_STREQ(title, "MrlMocr.framewo") << "cut to the buffer, terminated";
    EXPECT_EQ(GetFileTitle("plain.txt", title, sizeof title), 0);
    EXPECT_STREQ(title, "plain.txt");
    EXPECT_EQ(PathFindFileName("/a/b.txt"), nullptr);
    char path[] = "/a/b.txt";
    EXPECT_EQ(PathRemoveFileSpec(path), FALSE);
    EXPECT_STREQ(path, "/a/b.txt");
    char bare[] = "b.txt";
    EXPECT_EQ(PathRemoveFileSpec(bare), FALSE);
}

} // namespace
} // namespace mrlwin::test
