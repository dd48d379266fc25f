#pragma once
// Each test in its own HOME and current folder, with a drivers folder of its own holding the real
// Morrow libraries and data files (hard links); the real libMrlMocr.so loaded from there.

#include "MrlMocr/MrlMocr.h"
#include "MrlSynth/Document.h"
#include "MrlWinFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mrlmocr::test {

// The built drivers folder's files a test folder gets by default.
const std::vector<std::string>& DriverFiles();

struct MocrLibrary {
    explicit MocrLibrary(const std::filesystem::path& file);
    ~MocrLibrary();
    MocrLibrary(const MocrLibrary&) = delete;
    MocrLibrary& operator=(const MocrLibrary&) = delete;

    void* handle = nullptr;
    CMrlMocr* (*create)() = nullptr;
    CMrlMocr* (*createEx)(unsigned) = nullptr;
    const double* version = nullptr;
    const char* versionText = nullptr;
};

// A decoder released at the end of its scope.
struct Decoder {
    explicit Decoder(CMrlMocr* made) : decoder(made) {}
    ~Decoder() {
        if (decoder != nullptr)
            decoder->DeleteInstance();
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    CMrlMocr* operator->() const { return decoder; }
    CMrlMocr* decoder;
};

// What the chain reads after a decode, in its order of calls.
struct ChainReading {
    long code = -1;
    std::string first;        // candidate 0, unread characters as 0x40
    std::string firstFlagged; // candidate 0 as stored
    std::string secondFlagged;
    std::vector<unsigned> firstConf;
    std::vector<unsigned> secondConf;
};

class MocrTest : public mrlwin::test::MrlWinTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The drivers folder with just the given files hard-linked from the built drivers folder.
    std::filesystem::path Install(const std::vector<std::string>& files = DriverFiles());
    static std::filesystem::path drivers();
    std::string TraceText() const;

private:
    std::filesystem::path m_oldFolder;
};

// The record as the chain's code-line step fills it for a document: 3 channels of 50 micrometres,
// the grey picture with a 10-pixel margin rectangle, the magnetic reading alone below 200 dpi.
tagMOCR_INFORMATION ChainRecord(long font, mrlsynth::Document& document);
ChainReading ReadLikeTheChain(CMrlMocr* decoder, long code);

// Documents made once per test program, keyed by what they are made of.
const std::vector<mrlsynth::Document>& Documents(micrmodel::Font font, int resolution, int count, bool damaged);

} // namespace mrlmocr::test
