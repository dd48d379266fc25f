// The decoder's outside contract through the real libMrlMocr.so: factories, version data, the
// string and confidence calls, the record checks and the load failures.
#include "MocrFixture.h"
#include "MrlMocrDecoder.h"
#include "FifoReleaser.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace mrlmocr::test {
namespace {

using Interface = MocrTest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

TEST_F(Interface, FactoriesMakeTheThreeDecodersAndRefuseOtherIdentifiers) {
    pellix::test::WriteFile(tempFolder() + "MrlMocr.html", "");
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    ASSERT_NE(library.handle, nullptr);
    ASSERT_NE(library.createEx, nullptr);
    for (unsigned id : {0u, 1u, 2u}) {
        Decoder decoder(library.createEx(id));
        EXPECT_NE(decoder.decoder, nullptr) << id;
    }
    Decoder plain(library.create());
    EXPECT_NE(plain.decoder, nullptr);
    EXPECT_EQ(library.createEx(3), nullptr);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("MRLMOCR_API CreateMrlMocrInstanceEx(3) called"), std::string::npos);
    EXPECT_NE(trace.find("unknown Id!"), std::string::npos);
    EXPECT_NE(trace.find("MRLMOCR_CREATE_TORVEL_COMPATIBLE"), std::string::npos);
    EXPECT_NE(trace.find("MrlMocrAPI CreateMrlMocrInstance called"), std::string::npos);
    ASSERT_NE(library.version, nullptr);
    EXPECT_EQ(*library.version, 1.0);
    ASSERT_NE(library.versionText, nullptr);
    EXPECT_STREQ(library.versionText, "@(#)PROGRAM:MrlMocr  PROJECT:MrlMocr-1\n");
}

TEST_F(Interface, AFreshDecoderHasAnEmptyResult) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    long length = 99;
    EXPECT_EQ(decoder->GetString(nullptr, length, 0), 0);
    EXPECT_EQ(length, 1);
    length = 99;
    EXPECT_EQ(decoder->GetConfidential(nullptr, length, 1), 0);
    EXPECT_EQ(length, 0);
    unsigned char one[1] = {0x55};
    length = 1;
    EXPECT_EQ(decoder->GetString(one, length, 1), 0);
    EXPECT_EQ(one[0], 0);
}

TEST_F(Interface, BuffersCandidatesAndOperationsOnAReadLine) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    // Every character doubtful: the reject threshold drops to 0.
    info.lSensitibity = 255;
    ASSERT_EQ(decoder->Decode(&info), 0);
    long required = 0;
    ASSERT_EQ(decoder->GetString(nullptr, required, 0), 0);
    ASSERT_EQ(required, static_cast<long>(document.truth.size()) + 1);

    std::vector<unsigned char> exact(static_cast<size_t>(required), 0xEE);
    long length = required;
    EXPECT_EQ(decoder->GetString(exact.data(), length, 0, 1), 0);
    EXPECT_EQ(length, required) << "the length is left as it was";
    std::vector<unsigned char> shorter(static_cast<size_t>(required) - 1, 0xEE);
    length = required - 1;
    EXPECT_EQ(decoder->GetString(shorter.data(), length, 0), 6);
    EXPECT_EQ(shorter, std::vector<unsigned char>(shorter.size(), 0xEE)) << "nothing copied";

    // Each digit stored with the unread flag reads as the reject, as stored and as the guess.
    std::vector<unsigned char> rejected(exact.size()), stored(exact.size()), guessed(exact.size());
    length = required;
    ASSERT_EQ(decoder->GetString(rejected.data(), length, 0, 0), 0);
    ASSERT_EQ(decoder->GetString(stored.data(), length, 0, 1), 0);
    ASSERT_EQ(decoder->GetString(guessed.data(), length, 0, 2), 0);
    size_t flagged = 0;
    for (size_t i = 0; i + 1 < stored.size(); ++i) {
        if ((stored[i] & 0x80) == 0)
            continue;
        ++flagged;
        EXPECT_EQ(rejected[i], 0x40);
        EXPECT_EQ(guessed[i], stored[i] & 0x7F);
    }
    EXPECT_GT(flagged, 0u) << "sensitivity 255 leaves no character trusted";
    const auto zero = std::find(stored.begin(), stored.end(), 0xB0);
    if (zero != stored.end()) {
        const size_t at = static_cast<size_t>(zero - stored.begin());
        EXPECT_EQ(rejected[at], 0x40);
        EXPECT_EQ(guessed[at], '0');
    }

    EXPECT_EQ(decoder->GetString(exact.data(), length, 2), 6);
    long bytes = 0;
    EXPECT_EQ(decoder->GetConfidential(nullptr, bytes, 2), 6);
    ASSERT_EQ(decoder->GetConfidential(nullptr, bytes, 0), 0);
    EXPECT_EQ(bytes, 4 * (required - 1));
    std::vector<unsigned> conf(static_cast<size_t>(bytes) / 4);
    long fewer = bytes - 1;
    EXPECT_EQ(decoder->GetConfidential(conf.data(), fewer, 0), 6);
    EXPECT_EQ(decoder->GetConfidential(conf.data(), bytes, 1), 0);
}

TEST_F(Interface, RecordChecksChooseTheReadingOrRefuse) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[1];
    struct Case {
        const char* name;
        void (*change)(tagMOCR_INFORMATION&);
        long code;
    };
    const Case cases[] = {
        {"valid fused record", [](tagMOCR_INFORMATION&) {}, 0},
        {"size 239 goes to the OCR side, which refuses it", [](tagMOCR_INFORMATION& i) { i.dwSize = 239; }, 6},
        {"unknown font", [](tagMOCR_INFORMATION& i) { i.lFont = 10; }, 6},
        {"4-bit image is read magnetically", [](tagMOCR_INFORMATION& i) { i.Ocr.lBps = 4; }, 0},
        {"4-bit image without waveform",
         [](tagMOCR_INFORMATION& i) {
             i.Ocr.lBps = 4;
             i.Micr.lDataLength = 0;
         },
         6},
        {"OCR only with no image",
         [](tagMOCR_INFORMATION& i) {
             i.mocrMode = 1;
             i.Ocr.lpImage = nullptr;
         },
         6},
        {"MICR only ignores a broken image part",
         [](tagMOCR_INFORMATION& i) {
             i.mocrMode = 2;
             i.Ocr.dwSize = 3;
         },
         0},
        {"no waveform, OCR alone reads", [](tagMOCR_INFORMATION& i) { i.Micr.lDataLength = 0; }, 0},
        {"version 1 accepted", [](tagMOCR_INFORMATION& i) { i.Micr.lVersion = 1; }, 0},
        {"version 2 refused, OCR alone reads", [](tagMOCR_INFORMATION& i) { i.Micr.lVersion = 2; }, 0},
        {"version -1 refused, nothing left",
         [](tagMOCR_INFORMATION& i) {
             i.Micr.lVersion = -1;
             i.mocrMode = 2;
         },
         6},
    };
    for (const Case& c : cases) {
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        c.change(info);
        const tagMOCR_INFORMATION before = info;
        EXPECT_EQ(decoder->Decode(&info), c.code) << c.name;
        EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0) << c.name << ": the record is only read";
    }
    EXPECT_EQ(decoder->Decode(nullptr), 6);
    long length = 0;
    EXPECT_EQ(decoder->GetString(nullptr, length, 0), 0);
    EXPECT_EQ(length, 1) << "a failed decode leaves an empty result";
}

TEST_F(Interface, WithoutTheMagneticDecoderEveryCallFailsUntilItIsThere) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "libMrlMicr.so"));
    Install(files);
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[2];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    long length = 0;
    unsigned conf[4];
    EXPECT_EQ(decoder->Decode(&info), 9);
    EXPECT_EQ(decoder->GetString(nullptr, length, 0), 9);
    EXPECT_EQ(decoder->GetString(nullptr, length, 0, 2), 9);
    EXPECT_EQ(decoder->GetConfidential(conf, length, 0), 9);
    pellix::test::InstallFile(fs::path(MORROW_DRIVERS) / "libMrlMicr.so", drivers() / "libMrlMicr.so");
    EXPECT_EQ(decoder->Decode(&info), 0);
    ReadLikeTheChain(decoder.decoder, 0);
    ASSERT_EQ(decoder->GetString(nullptr, length, 0), 0);
    EXPECT_EQ(length, static_cast<long>(document.truth.size()) + 1);
}

TEST_F(Interface, AMagneticDecoderWithoutFactoryAnswers65535) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "libMrlMicr.so"));
    Install(files);
    pellix::test::InstallFile(NO_FACTORY_MICR, drivers() / "libMrlMicr.so");
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(0));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[3];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    long length = 0;
    EXPECT_EQ(decoder->Decode(&info), 65535);
    EXPECT_EQ(decoder->GetString(nullptr, length, 1), 65535);
    EXPECT_EQ(decoder->GetConfidential(nullptr, length, 0), 65535);
}

// Answers the real magnetic decoder never gives are read within the buffers they were given, and
// the failures among them answer their codes: the reading is of the first string's characters, with
// what a shorter answer lacks read as 0.
TEST_F(Interface, OddMagneticAnswersAreReadWithinTheirBuffersOrRefused) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "libMrlMicr.so"));
    Install(files);
    pellix::test::InstallFile(ODD_MICR, drivers() / "libMrlMicr.so");
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    struct Case {
        const char* name;
        int answer; // as OddMicr.cpp numbers them
        long code;
        const char* second;
        std::vector<unsigned> firstConf;
    };
    const std::vector<unsigned> whole = {10, 20, 30};
    const Case cases[] = {
        {"whole answer", 0, 0, "456", whole},
        {"first string without terminator", 1, 0, "456", whole},
        {"second string shorter", 2, 0, "4", whole},
        {"confidences for one character and a half", 3, 0, "456", {10, 0, 0}},
        {"confidences past 32 bits", 4, 0, "456", whole},
        {"records for one character and a half", 5, 0, "456", whole},
        {"negative string size", 6, 253, "", {}},
        {"string size beyond memory", 7, 255, "", {}},
        {"second string refused", 8, 253, "", {}},
        {"negative record size", 9, 253, "", {}},
        {"decode refused", 10, 12, "", {}},
        {"dictionary refused", 11, 7, "", {}},
        {"no decoder object", 12, 6, "", {}},
    };
    for (const Case& c : cases) {
        // The sanitizers' allocators stop the process on a request this large.
        if (c.answer == 7 && kSanitizedAllocator)
            continue;
        MocrLibrary library(drivers() / "libMrlMocr.so");
        Decoder decoder(library.createEx(1));
        long length = 0;
        ASSERT_EQ(decoder->GetString(nullptr, length, 0), 0) << c.name;
        void* odd = dlopen((drivers() / "libMrlMicr.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(odd, nullptr) << c.name;
        const auto answer = reinterpret_cast<void (*)(int)>(dlsym(odd, "OddMicrAnswer"));
        ASSERT_NE(answer, nullptr) << c.name;
        answer(c.answer);
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.mocrMode = 2;
        const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(reading.code, c.code) << c.name;
        EXPECT_EQ(reading.firstFlagged, c.code == 0 ? "123" : "") << c.name;
        EXPECT_EQ(reading.secondFlagged, c.second) << c.name;
        EXPECT_EQ(reading.firstConf, c.firstConf) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(reading.secondConf, (std::vector<unsigned>{40, c.answer == 3 ? 0u : 50u, c.answer == 3 ? 0u : 60u}))
                << c.name;
        }
        if (c.answer == 11) {
            answer(0);
            EXPECT_EQ(ReadLikeTheChain(decoder.decoder, decoder->Decode(&info)).firstFlagged, "123")
                << "the decoder object kept reads with its own dictionary";
        }
        answer(0);
        dlclose(odd);
    }
}

// The waveform dictionary of the default decoder is looked for beside the library, then by its bare
// name in the current folder. Without it the first decode fails with 9; the next ones leave the
// choice to the magnetic decoder's own default dictionary beside it.
TEST_F(Interface, AMissingWaveformDictionaryFailsOnceThenTheDefaultOneReads) {
    struct Case {
        const char* name;
        long mode;          // 0 fused, 2 magnetic alone
        bool inFolder;      // "micr.myd" in the current folder
        bool defaultThere;  // "micrdefault.myd" beside the magnetic decoder
        long first, second;
    };
    const Case cases[] = {
        {"magnetic alone", 2, false, true, 9, 0},
        {"fused", 0, false, true, 9, 0},
        {"in the current folder", 2, true, true, 0, 0},
        {"no default either", 2, false, false, 9, 12},
    };
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[1];
    for (const Case& c : cases) {
        std::vector<std::string> files = DriverFiles();
        files.erase(std::find(files.begin(), files.end(), "micr.myd"));
        if (!c.defaultThere)
            files.erase(std::find(files.begin(), files.end(), "micrdefault.myd"));
        Install(files);
        const fs::path here = fs::current_path() / "micr.myd";
        fs::remove(here);
        if (c.inFolder)
            pellix::test::InstallFile(fs::path(MORROW_DRIVERS) / "micr.myd", here);
        pellix::test::WriteFile(tempFolder() + "MrlMocr.html", "");
        MocrLibrary library(drivers() / "libMrlMocr.so");
        Decoder decoder(library.createEx(0));
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.mocrMode = c.mode;
        const ChainReading first = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(first.code, c.first) << c.name;
        const std::string trace = TraceText();
        EXPECT_NE(trace.find(std::string("Loading dictionary ... ") + (c.inFolder ? "micr.myd" : "")),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(trace.find("CMicrDecoder2::CreateMicrModule dictionary file is not found") != std::string::npos,
                  c.first == 9)
            << c.name;
        const ChainReading second = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(second.code, c.second) << c.name;
        // A magnetic reading of n characters gives n characters in its order.
        EXPECT_EQ(second.first, c.second == 0 ? document.truth : "") << c.name;
        if (c.first == 0) {
            EXPECT_EQ(first.first, document.truth) << c.name;
        }
        fs::remove(here);
    }
}

// The combiner settings are read beside the library, else by their bare name in the current folder.
TEST_F(Interface, SettingsAreReadBesideTheLibraryElseFromTheCurrentFolder) {
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[2];
    const fs::path here = fs::current_path() / "mocr_torvel.ini";
    // Settings that trust no character: every one reads as the reject.
    pellix::test::WriteFile(here, "Sensitibity=0\nPlurarity=100000\n");
    for (bool beside : {true, false}) {
        std::vector<std::string> files = DriverFiles();
        if (!beside)
            files.erase(std::find(files.begin(), files.end(), "mocr_torvel.ini"));
        Install(files);
        pellix::test::WriteFile(tempFolder() + "MrlMocr.html", "");
        MocrLibrary library(drivers() / "libMrlMocr.so");
        Decoder decoder(library.createEx(1));
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(reading.code, 0) << beside;
        EXPECT_EQ(reading.first, beside ? document.truth : std::string(document.truth.size(), '@')) << beside;
        const std::string path = beside ? (drivers() / "mocr_torvel.ini").string() : "mocr_torvel.ini";
        EXPECT_NE(TraceText().find("Dictionary path : " + path + "<"), std::string::npos) << beside;
        fs::remove(tempFolder() + "MrlMocr.html");
    }
}

TEST_F(Interface, DebugSwitchesReadOffSoADecodeLeavesNoFile) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    ASSERT_EQ(decoder->Decode(&info), 0);
    EXPECT_TRUE(pellix::test::FilesIn(tempFolder()).empty());
}

TEST_F(Interface, ARefusedBinarisationIsNoSuccess) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    for (uint8_t method : {7, 9, 200}) {
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.binMethod = method;
        const long code = decoder->Decode(&info);
        EXPECT_NE(code, 0) << int(method);
        long length = 0;
        ASSERT_EQ(decoder->GetString(nullptr, length, 0), 0);
        EXPECT_EQ(length, 1) << "nothing read";
    }
}

// A picture whose size does not fit in memory's arithmetic is refused, not written past its buffer.
TEST_F(Interface, APictureTooLargeToHoldIsRefusedNotOverrun) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    struct Case {
        const char* name;
        long spp;
        long width;
        long height;
    };
    const Case cases[] = {
        {"colour 2^32 by 2^32", 3, 1L << 32, 1L << 32},
        {"grey 2^32 by 2^32", 1, 1L << 32, 1L << 32},
        {"colour of the widest width", 3, 0x7FFFFFFFFFFFFFFFL, 1},
    };
    for (const Case& c : cases) {
        tagMOCR_INFORMATION info = ChainRecord(13, document);
        info.mocrMode = 1;
        info.Ocr.lSpp = c.spp;
        info.Ocr.lWidth = c.width;
        info.Ocr.lHeight = c.height;
        info.Ocr.lSync = 0;
        EXPECT_EQ(decoder->Decode(&info), 255) << c.name;
        long length = 0;
        ASSERT_EQ(decoder->GetString(nullptr, length, 0), 0);
        EXPECT_EQ(length, 1) << c.name << ": nothing read";
    }
    // The decoder reads the next document as ever.
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    EXPECT_EQ(ReadLikeTheChain(decoder.decoder, decoder->Decode(&info)).first, document.truth);
}

// A resolution far beyond any scanner's makes the search around each character window billions of
// shifts wide, but only the shifts that keep the window inside the picture are tried: the decode
// answers at once (the windows reach above the picture, which the recognition refuses).
TEST_F(Interface, AnExtremeResolutionOnlyTriesTheWindowsInsideThePicture) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[3];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    // The recognition engine is handed the low 32 bits, 300.
    info.Ocr.lResolution = (1L << 40) + 300;
    const ChainReading refused = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
    EXPECT_EQ(refused.code, 6);
    EXPECT_EQ(refused.first, "");
    info = ChainRecord(13, document);
    EXPECT_EQ(ReadLikeTheChain(decoder.decoder, decoder->Decode(&info)).first, document.truth);
}

// A picture no taller than the character windows, with no settings to place them, so that no window
// is tried: the batch of recognitions is refused at its end, and still ended, so that the decoder
// reads the next documents.
TEST_F(Interface, ABatchRefusedAtItsEndLeavesTheDecoderReadingTheNextDocuments) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "mocr_torvel.ini"));
    Install(files);
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[2];
    const long lines = 150; // under the 187 lines of a window at 300 dpi
    ASSERT_GT(document.image.height, lines);
    tagMOCR_INFORMATION shallow = ChainRecord(13, document);
    shallow.Ocr.lpImage += static_cast<size_t>(document.image.height - lines) * document.image.rowBytes;
    shallow.Ocr.lHeight = lines;
    shallow.Ocr.rect.bottom = lines - 10;
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    const ChainReading before = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
    ASSERT_EQ(before.code, 0);
    EXPECT_EQ(decoder->Decode(&shallow), 6);
    for (int k = 0; k < 2; ++k) {
        info = ChainRecord(13, document);
        const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
        EXPECT_EQ(reading.code, 0) << k;
        EXPECT_EQ(reading.firstFlagged, before.firstFlagged) << k;
        EXPECT_EQ(reading.firstConf, before.firstConf) << k;
    }
}

TEST_F(Interface, WithoutMrlIpOnlyABilevelPictureIsPrepared) {
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), "libMrlIp.so"));
    Install(files);
    MocrLibrary library(drivers() / "libMrlMocr.so");
    Decoder decoder(library.createEx(1));
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    EXPECT_EQ(decoder->Decode(&info), 253);
    EXPECT_EQ(decoder->Decode(&info), 253) << "the load is tried again";
    // The same picture made bilevel by the caller.
    const long rowBytes = (document.image.width + 7) / 8;
    std::vector<uint8_t> bilevel(static_cast<size_t>(rowBytes * document.image.height), 0);
    for (int y = 0; y < document.image.height; ++y)
        for (int x = 0; x < document.image.width; ++x)
            if (document.image.data[static_cast<size_t>(y) * document.image.rowBytes + x] < 90)
                bilevel[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    info.Ocr.lBps = 1;
    info.Ocr.lSync = rowBytes;
    info.Ocr.lpImage = bilevel.data();
    const ChainReading reading = ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
    EXPECT_EQ(reading.code, 0);
    EXPECT_EQ(reading.first, document.truth);
}

// The picture prepared for recognition by the decoder's own class, over the MrlIp beside the loaded
// library: the threshold by font and slice, the CMC-7 thickening, the packed lines.
TEST_F(Interface, PicturesAreBinarisedByFontAndSliceAndPacked) {
    Install();
    MocrLibrary library(drivers() / "libMrlMocr.so");
    ASSERT_NE(library.handle, nullptr);
    // Six bands 40 pixels wide of grey 85, 95, ..., 135 on a 1000-pixel line.
    const long width = 1000, height = 4;
    std::vector<uint8_t> grey(static_cast<size_t>(width * height), 255);
    for (long y = 0; y < height; ++y)
        for (long band = 0; band < 6; ++band)
            for (long x = 100 + 100 * band; x < 140 + 100 * band; ++x)
                grey[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(85 + 10 * band);
    struct Case {
        long font;
        uint8_t slice;
        int inkBands; // bands below the threshold
    };
    for (const Case& c : {Case{13, 0, 1}, Case{7, 0, 3}, Case{13, 128, 5}, Case{7, 128, 5}}) {
        CMrlMocrDecoder decoder;
        decoder.Init_InkEnhancer();
        tagMOCR_INFORMATION info{};
        info.dwSize = sizeof info;
        info.lFont = c.font;
        info.binSlice = c.slice;
        info.Ocr.dwSize = sizeof(MOCR_OCRDATA);
        info.Ocr.lResolution = 300;
        info.Ocr.lWidth = width;
        info.Ocr.lHeight = height;
        info.Ocr.lSync = width;
        info.Ocr.lpImage = grey.data();
        info.Ocr.lSpp = 1;
        info.Ocr.lBps = 8;
        unsigned char* packed = nullptr;
        ASSERT_NO_THROW(decoder.MakeOcrBinaryInfo(&info, packed));
        std::unique_ptr<unsigned char[]> owned(packed);
        EXPECT_EQ(info.Ocr.lSync, 125);
        EXPECT_EQ(info.Ocr.lBps, 1);
        EXPECT_EQ(info.Ocr.lpImage, packed);
        const auto ink = [&](long x) { return (packed[x / 8] >> (7 - x % 8)) & 1; };
        for (long band = 0; band < 6; ++band)
            EXPECT_EQ(ink(120 + 100 * band), band < c.inkBands ? 1 : 0) << c.font << " " << int(c.slice) << " " << band;
        // CMC-7 strokes grow by four pixels a side at 300 dpi; E-13B ones keep their edges.
        const long grown = c.font == 7 ? 4 : 0;
        EXPECT_EQ(ink(100 - grown), 1) << c.font;
        EXPECT_EQ(ink(100 - grown - 1), 0) << c.font;
        EXPECT_EQ(ink(139 + grown), 1) << c.font;
        EXPECT_EQ(ink(140 + grown), 0) << c.font;
    }
}

// The decoder's data files planted as a pipe or as a link to an endless device: creating the decoder
// and decoding a document answer at once, as they do without the file (the magnetic dictionary is
// there but cannot be opened: its own code, 1, in place of 9 for a missing one), and the trace
// switch in the debug folder as a pipe holds no load.
struct PlantedData {
    const char* file;
    bool pipe;
    long code = -1; // -1: the code without the file
};

class PlantedDataFiles : public MocrTest, public ::testing::WithParamInterface<PlantedData> {};

ChainReading CreateAndDecode(const fs::path& library, mrlsynth::Document document) {
    MocrLibrary loaded(library);
    Decoder decoder(loaded.createEx(1));
    if (decoder.decoder == nullptr)
        return ChainReading{};
    tagMOCR_INFORMATION info = ChainRecord(13, document);
    return ReadLikeTheChain(decoder.decoder, decoder->Decode(&info));
}

TEST_P(PlantedDataFiles, AnswerAtOnceAsWithoutTheFile) {
    const PlantedData planted = GetParam();
    mrlsynth::Document document = Documents(micrmodel::Font::E13B, 300, 4, false)[0];
    std::vector<std::string> files = DriverFiles();
    files.erase(std::find(files.begin(), files.end(), planted.file));
    Install(files);
    const ChainReading without = CreateAndDecode(drivers() / "libMrlMocr.so", document);
    const fs::path path = drivers() / planted.file;
    if (planted.pipe)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/zero", path);
    pellix::test::FifoReleaser writer(path);
    ChainReading with;
    const auto decode = [&] { with = CreateAndDecode(drivers() / "libMrlMocr.so", document); };
    EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), decode,
                                            planted.pipe ? std::function<void()>([&] { writer.Start(); })
                                                         : std::function<void()>()))
        << "waited on " << path;
    EXPECT_EQ(with.code, planted.code >= 0 ? planted.code : without.code);
    EXPECT_EQ(with.firstFlagged, without.firstFlagged);
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedDataFiles,
                         ::testing::Values(PlantedData{"torvel.myd", true, 1}, PlantedData{"micr.jpd", true},
                                           PlantedData{"mocr_torvel.ini", true},
                                           PlantedData{"torvel.myd", false, 1},
                                           PlantedData{"micr.jpd", false},
                                           PlantedData{"mocr_torvel.ini", false}),
                         [](const auto& info) {
                             std::string name = info.param.pipe ? "Pipe_" : "EndlessDevice_";
                             for (const char* c = info.param.file; *c != '\0'; ++c)
                                 name += *c == '.' ? '_' : *c;
                             return name;
                         });

TEST_F(Interface, APipeAsTheTraceFileNeitherHoldsTheLoadNorSwitchesTheTraceOn) {
    const std::string trace = tempFolder() + "MrlMocr.html";
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    Install();
    pellix::test::FifoReleaser writer(trace);
    std::unique_ptr<MocrLibrary> library;
    testing::internal::CaptureStderr();
    const auto load = [&] { library = std::make_unique<MocrLibrary>(drivers() / "libMrlMocr.so"); };
    EXPECT_TRUE(pellix::test::ReturnsWithin(std::chrono::seconds(1), load, [&] { writer.Start(); }))
        << "the load waited on " << trace;
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(library->handle, nullptr);
    EXPECT_NE(said.find("ERROR: file " + trace + " refused: not a regular file"), std::string::npos) << said;
    Decoder decoder(library->createEx(1));
    EXPECT_NE(decoder.decoder, nullptr);
    struct stat info {};
    ASSERT_EQ(lstat(trace.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

} // namespace
} // namespace mrlmocr::test
