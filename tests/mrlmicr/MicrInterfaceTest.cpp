// The real libMrlMicr.so, loaded as its caller loads it.
#include "MicrFixture.h"
#include "MrlMicr/MrlMicr.h"
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/MrlSynth.h"

#include "FifoReleaser.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace mrlmicr::test {
namespace {

struct Library {
    explicit Library(const char* path = MRLMICR_LIBRARY) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreateMrlMicrInstance"));
        createEx = reinterpret_cast<decltype(createEx)>(dlsym(handle, "CreateMicrDecoderEx"));
        createOld = reinterpret_cast<decltype(createOld)>(dlsym(handle, "CreateMicrDecoder"));
        release = reinterpret_cast<decltype(release)>(dlsym(handle, "ReleaseMicrDecoder"));
        decode = reinterpret_cast<decltype(decode)>(dlsym(handle, "DecodeMicr"));
        result = reinterpret_cast<decltype(result)>(dlsym(handle, "GetMicrResult"));
        setA = reinterpret_cast<decltype(setA)>(dlsym(handle, "SetDictionaryA"));
        setW = reinterpret_cast<decltype(setW)>(dlsym(handle, "SetDictionaryW"));
        version = static_cast<const double*>(dlsym(handle, "MrlMicrVersionNumber"));
        versionText = static_cast<const char*>(dlsym(handle, "MrlMicrVersionString"));
    }
    ~Library() {
        if (handle != nullptr)
            dlclose(handle);
    }
    void* handle = nullptr;
    CMrlMicr* (*create)(unsigned) = nullptr;
    CMrlMicr* (*createEx)(unsigned) = nullptr;
    CMrlMicr* (*createOld)() = nullptr;
    void (*release)(CMrlMicr*) = nullptr;
    long (*decode)(CMrlMicr*, tagMICRDECODE*) = nullptr;
    long (*result)(CMrlMicr*, tagMICRRESULT*) = nullptr;
    long (*setA)(CMrlMicr*, const char*) = nullptr;
    long (*setW)(CMrlMicr*, const wchar_t*) = nullptr;
    const double* version = nullptr;
    const char* versionText = nullptr;
};

class Interface : public MicrTest {
protected:
    void SetUp() override {
        MicrTest::SetUp();
        ASSERT_NE(lib.handle, nullptr) << dlerror();
    }
    Library lib;
};

// The decoder kind shows in the Drovan form of the result: no terminating 0.
long ResultLength(Library& lib, CMrlMicr* decoder) {
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    EXPECT_EQ(lib.result(decoder, &result), 1);
    return result.lMicrLength;
}

TEST_F(Interface, FactoryIdsAndVersionData) {
    struct Case {
        unsigned id;
        long length;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {2, 1}, {7, 1}, {1, 1}, {3, 0}}) {
        CMrlMicr* decoder = lib.create(c.id);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(ResultLength(lib, decoder), c.length) << c.id;
        lib.release(decoder);
        decoder = lib.createEx(c.id);
        EXPECT_EQ(ResultLength(lib, decoder), c.length) << c.id;
        EXPECT_EQ(decoder->DeleteInstance(), 0);
    }
    EXPECT_EQ(lib.createOld(), nullptr);
    EXPECT_EQ(*lib.version, 1.0);
    EXPECT_STREQ(lib.versionText, "@(#)PROGRAM:MrlMicr  PROJECT:MrlMicr-1\n");
}

TEST_F(Interface, NullDecoderAndRecordAnswers) {
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    EXPECT_EQ(lib.decode(nullptr, nullptr), 1);
    EXPECT_EQ(lib.result(nullptr, &result), 0);
    EXPECT_EQ(lib.setA(nullptr, "x"), 1);
    EXPECT_EQ(lib.setW(nullptr, L"x"), 1);
    lib.release(nullptr);
    CMrlMicr* decoder = lib.create(0);
    result.dwSize = 48;
    EXPECT_EQ(lib.result(decoder, &result), 0);
    EXPECT_EQ(lib.result(decoder, nullptr), 0);
    EXPECT_EQ(lib.setA(decoder, nullptr), 1);
    EXPECT_EQ(decoder->SetDictionaryPathW(nullptr), 1);
    long n = 0;
    EXPECT_EQ(decoder->GetConfidential(0, nullptr, nullptr), 1);
    EXPECT_EQ(decoder->GetAdditionalInformation(nullptr, nullptr, &n), 1);
    std::vector<uint8_t> gain(100, 128);
    tagMICRDECODE old{56, 13, 100, 0, 0, 0, gain.data(), nullptr, nullptr};
    EXPECT_EQ(lib.decode(decoder, &old), 1);
    lib.release(decoder);
}

TEST_F(Interface, MissingOrTruncatedDictionaryFailsWithAnEmptyResult) {
    CMrlMicr* decoder = lib.create(0);
    std::vector<uint8_t> gain(400, 128);
    tagMICRDECODE old{56, 13, 400, 0, 0, 0, gain.data(), gain.data(), gain.data()};
    EXPECT_NE(lib.decode(decoder, &old), 0) << "no micrdefault.myd here nor beside the library";
    EXPECT_EQ(ResultLength(lib, decoder), 1);

    SaveDictionary("full.myd", {{'1', 13, std::vector<uint8_t>(40, 100)}, {'2', 13, std::vector<uint8_t>(40, 90)}});
    std::vector<uint8_t> bytes = ReadBytes("full.myd");
    bytes.resize(bytes.size() - 50);
    WriteBytes("micrdefault.myd", bytes);
    EXPECT_NE(lib.decode(decoder, &old), 0);
    EXPECT_EQ(ResultLength(lib, decoder), 1);
    EXPECT_NE(lib.setA(decoder, "micrdefault.myd"), 0);
    EXPECT_NE(lib.setW(decoder, L"micrdefault.myd"), 0);
    EXPECT_EQ(lib.setW(decoder, L"full.myd"), 0);
    EXPECT_EQ(lib.setA(decoder, "missing.myd"), 1);
    lib.release(decoder);
}

// A dictionary cut part-way loads nothing: every decode reads it again and fails again, instead
// of matching against the characters read before the cut.
TEST_F(Interface, ADictionaryCutPartWayLeavesNothingLoaded) {
    SaveDictionary("full.myd", {{'1', 13, std::vector<uint8_t>(40, 100)}, {'2', 13, std::vector<uint8_t>(40, 90)}});
    std::vector<uint8_t> bytes = ReadBytes("full.myd");
    const size_t firstEnd = 20 + 28 + 36 + 2 * 24 + 40;
    ASSERT_GT(bytes.size(), firstEnd + 20);
    bytes.resize(firstEnd + 20); // inside the second character's header
    WriteBytes("micrdefault.myd", bytes);
    std::vector<uint8_t> quiet(3000, 128);
    tagMICRDECODE record{56, 13, 3000, 0, 0, 0, quiet.data(), quiet.data(), quiet.data()};
    CMrlMicr* decoder = lib.create(0);
    ASSERT_NE(decoder, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lib.decode(decoder, &record), 2) << "decode " << i;
    EXPECT_EQ(lib.setA(decoder, "micrdefault.myd"), 2);
    EXPECT_EQ(lib.decode(decoder, &record), 2);
    // A whole file read makes the decoder work again.
    ASSERT_EQ(lib.setA(decoder, "full.myd"), 0);
    EXPECT_EQ(lib.decode(decoder, &record), 0);
    lib.release(decoder);
}

// The older entry points over a generated line, with the default dictionary in the current folder.
TEST_F(Interface, OlderEntryPointsReadAGeneratedLine) {
    CDictionary references;
    mrlsynth::AddE13BReferences(references);
    references.Save("micrdefault.myd");
    const std::string text = micrmodel::RandomText(micrmodel::Font::E13B, 40, 4242);
    const mrlsynth::Waveform wave = mrlsynth::MakeLine(micrmodel::Font::E13B, text, micrmodel::kClean, 4242);
    std::vector<uint8_t> samples = wave.samples;
    const long n = wave.perChannel;
    // The record carries the gains apart: the waveform's channels are mid, high, low.
    tagMICRDECODE old{56, 13, n, 0, 0, 0, samples.data() + n, samples.data(), samples.data() + 2 * n};
    CMrlMicr* decoder = lib.create(0);
    ASSERT_EQ(lib.decode(decoder, &old), 0);
    tagMICRRESULT result{};
    result.dwSize = sizeof result;
    ASSERT_EQ(lib.result(decoder, &result), 1);
    EXPECT_EQ(result.lMicrLength, 41);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result.lpText)), wave.Expected());
    std::vector<tagMICR_ADDITIONAL_INFO> info(40);
    long length = 40 * 64;
    tagMICR_ADDITIONAL_INFO_PROP prop{0};
    ASSERT_EQ(decoder->GetAdditionalInformation(&prop, info.data(), &length), 0);
    EXPECT_GT(info[0].lStartPosition, info[39].lStartPosition) << "from the highest position to the lowest";
    lib.release(decoder);
}

// Decoders of their own decode at once on two threads, the trace switched on (it opens its file for
// every line): each loads the dictionary itself and gets its own line back every time.
TEST_F(MicrTest, DecodersOfTheirOwnReadTwoLinesAtOnceOnTwoThreads) {
    WriteBytes(tempFolder() + "MrlMicr.html", {});
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    CDictionary references;
    mrlsynth::AddE13BReferences(references);
    references.Save("e13b.myd");
    struct Reader {
        unsigned id;
        mrlsynth::Waveform wave;
        std::string expected;
        int right = 0;
        long failed = 0;
    };
    Reader readers[2] = {{0, {}, {}}, {3, {}, {}}};
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string text = micrmodel::RandomText(micrmodel::Font::E13B, 20, 77 + i);
        readers[i].wave = mrlsynth::MakeLine(micrmodel::Font::E13B, text, micrmodel::kClean, 77 + i);
        // The default order runs from the highest position down, the other decoder's upwards.
        readers[i].expected = readers[i].id == 3 ? text : readers[i].wave.Expected();
    }
    constexpr int kRounds = 2;
    const auto read = [&](Reader& r) {
        CMrlMicr* decoder = lib.create(r.id);
        if (decoder == nullptr || lib.setA(decoder, "e13b.myd") != 0) {
            r.failed = -1;
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            std::vector<uint8_t> samples = r.wave.samples;
            tagMRLMICR_INPUT input{};
            input.dwSize = sizeof input;
            input.lFont = 13;
            input.lDataLength = static_cast<long>(samples.size());
            input.lMicroMeterPerSample = mrlsynth::kMicroMeterPerSample;
            input.lChannel = r.wave.channels;
            input.pData = samples.data();
            const long code = decoder->Decode(&input);
            tagMICRRESULT result{};
            result.dwSize = sizeof result;
            if (code != 0 || lib.result(decoder, &result) != 1) {
                r.failed = code != 0 ? code : -2;
                continue;
            }
            const std::string got(reinterpret_cast<const char*>(result.lpText),
                                  static_cast<size_t>(std::max(0L, r.id == 3 ? result.lMicrLength
                                                                               : result.lMicrLength - 1)));
            r.right += got == r.expected;
        }
        lib.release(decoder);
    };
    const auto both = [&] {
        std::thread second(read, std::ref(readers[1]));
        read(readers[0]);
        second.join();
    };
    ASSERT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(120), both)) << "the decodes never ended";
    for (const Reader& r : readers) {
        EXPECT_EQ(r.failed, 0) << "decoder " << r.id;
        EXPECT_EQ(r.right, kRounds) << "decoder " << r.id << " expected " << r.expected;
    }
}

// A wide dictionary path is taken whole or not at all: one of 1023 bytes loads, a longer one is refused,
// never cut to the name of another file.
TEST_F(Interface, AWidePathIsTakenWholeOrRefused) {
    std::string folder = home().string();
    while (folder.size() < 900)
        folder += "/" + std::string(std::min<size_t>(200, 900 - folder.size()), 'd');
    std::filesystem::create_directories(folder);
    const auto named = [&](size_t length) { return folder + "/" + std::string(length - folder.size() - 1, 'n'); };
    const std::string whole = named(1023), longer = named(1030);
    // The names a cut could give are files too: a dictionary of 1023 bytes, shorter ones unreadable.
    for (size_t length : {1023, 1030})
        SaveDictionary(named(length), {{'1', 13, std::vector<uint8_t>(40, 100)}});
    for (size_t length : {1020, 1021, 1022})
        WriteBytes(named(length), {1, 2, 3});
    const auto wide = [](const std::string& narrow) { return std::wstring(narrow.begin(), narrow.end()); };
    CMrlMicr* decoder = lib.create(0);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(lib.setW(decoder, wide(whole).c_str()), 0) << "1023 bytes fit";
    EXPECT_EQ(lib.setA(decoder, longer.c_str()), 0);
    EXPECT_EQ(lib.setW(decoder, wide(longer).c_str()), 1) << "its first bytes name other dictionaries";
    std::vector<uint8_t> quiet(3000, 128);
    tagMICRDECODE record{56, 13, 3000, 0, 0, 0, quiet.data(), quiet.data(), quiet.data()};
    EXPECT_EQ(lib.decode(decoder, &record), 0) << "a refused path, as a null one, keeps the dictionary";
    lib.release(decoder);
}

// A dictionary named by a pipe, a link to an endless device or a folder cannot be opened: the answer
// comes at once, and a good dictionary loads afterwards.
TEST_F(Interface, ADictionaryThatIsNoRegularFileFailsAtOnce) {
    SaveDictionary("full.myd", {{'1', 13, std::vector<uint8_t>(40, 100)}});
    struct Planted {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    const Planted planted[] = {
        {"pipe.myd", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"endless.myd", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"folder.myd", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    CMrlMicr* decoder = lib.create(0);
    ASSERT_NE(decoder, nullptr);
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        const std::string path = file(p.name);
        ASSERT_NO_FATAL_FAILURE(p.plant(path));
        pellix::test::FifoReleaser writer(path);
        long result = 0;
        const auto set = [&] { result = lib.setA(decoder, path.c_str()); };
        EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), set, [&] { writer.Start(); }))
            << "waited on " << path;
        EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(lib.setA(decoder, "full.myd"), 0);
    lib.release(decoder);
}

// The default dictionary in the current folder is taken only when it can be read as a file; otherwise,
// as when there is none, the one beside the library is. A pipe, a folder or a device of that name never
// hides it. The library is a copy of its own in a fresh process, as the module list of the process keeps
// the first library of the name it has seen.
void DecodeWithTheDictionaryBesideACopyOfTheLibrary(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / "lib";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "libMrlMicr.so";
    std::filesystem::copy_file(MRLMICR_LIBRARY, copy);
    SaveDictionary((folder / "micrdefault.myd").string(), {{'1', 13, std::vector<uint8_t>(40, 100)}});
    Library lib(copy.c_str());
    if (lib.handle == nullptr) {
        std::fprintf(stderr, "no library: %s\n", dlerror());
        std::_Exit(2);
    }
    std::vector<uint8_t> quiet(3000, 128);
    tagMICRDECODE record{56, 13, 3000, 0, 0, 0, quiet.data(), quiet.data(), quiet.data()};
    struct Planted {
        const char* what;
        std::function<void(const std::string&)> plant;
        long decoded;
    };
    const Planted planted[] = {
        {"nothing", [](const std::string&) {}, 0},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, 0},
        {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, 0},
        {"a link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, 0},
        {"a link to nothing", [](const std::string& p) { std::filesystem::create_symlink("missing.myd", p); }, 0},
        {"a cut file", [](const std::string& p) { WriteBytes(p, {1, 2, 3}); }, 2},
    };
    int wrong = 0;
    for (const Planted& p : planted) {
        const std::string here = (std::filesystem::current_path() / "micrdefault.myd").string();
        p.plant(here);
        pellix::test::FifoReleaser writer(here);
        CMrlMicr* decoder = lib.create(0);
        long result = -1;
        const auto decode = [&] { result = lib.decode(decoder, &record); };
        if (!pellix::test::ReturnsWithin(std::chrono::seconds(1), decode, [&] { writer.Start(); }) ||
            result != p.decoded) {
            std::fprintf(stderr, "with %s here: decoded %ld, not %ld\n", p.what, result, p.decoded);
            ++wrong;
        }
        lib.release(decoder);
        std::filesystem::remove(here);
    }
    std::_Exit(wrong == 0 ? 0 : 1);
}

TEST_F(MicrTest, TheDefaultDictionaryBesideTheLibraryIsTakenWhenTheCurrentFolderHasNoneToRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithTheDictionaryBesideACopyOfTheLibrary(home()), testing::ExitedWithCode(0), "");
}

// The trace's switch in the debug folder is asked of the name when the library loads: a pipe there
// neither holds the load nor switches the trace on, and is reported.
TEST_F(MicrTest, APipeAsTheTraceFileNeitherHoldsTheLoadNorSwitchesTheTraceOn) {
    const std::string trace = tempFolder() + "MrlMicr.html";
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    pellix::test::FifoReleaser writer(trace);
    std::unique_ptr<Library> loaded;
    testing::internal::CaptureStderr();
    const auto load = [&] { loaded = std::make_unique<Library>(); };
    EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), load, [&] { writer.Start(); }))
        << "the load waited on " << trace;
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(loaded->handle, nullptr);
    EXPECT_NE(said.find("ERROR: file " + trace + " refused: not a regular file"), std::string::npos) << said;
    CMrlMicr* decoder = loaded->create(0);
    ASSERT_NE(decoder, nullptr);
    loaded->release(decoder);
    loaded.reset();
    struct stat info {};
    ASSERT_EQ(lstat(trace.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

} // namespace
} // namespace mrlmicr::test
