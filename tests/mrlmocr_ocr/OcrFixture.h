#pragma once
// A private installation for one test: a folder holding the code-line decoder with the libraries
// and files a test puts beside it, the decoder's module handle pointing into it, and a private
// current folder.
#include "MrlWinFixture.h"

#include "OcrDecoder.h"
#include "MrlShared/MrlException.h"

#include <filesystem>
#include <string>
#include <utility>

namespace mocrtest {

class OcrFolderTest : public mrlwin::test::MrlWinTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The decoder and the library it links, loaded from the folder as the decoders' own module.
    void InstallDecoder();
    // The four outside modules (the one named left out), or the libivra.so that lacks a function.
    void InstallFallback(const std::string& without = "", bool partialIvra = false);
    // The recognition engine with the build's character dictionaries.
    void InstallEngine();
    void InstallFile(const std::filesystem::path& from, const std::string& name);
    // A fresh installation folder under another path (the loader keeps what it loaded by path).
    void MoveTo(const std::string& name);

    void Script(const std::string& text);
    std::string Journal() const;
    void ClearJournal();

    const std::filesystem::path& folder() const { return m_Folder; }
    HMODULE decoderModule() const { return m_Module; }
    const std::filesystem::path& current() const { return m_Current; }

private:
    std::filesystem::path m_Folder, m_Current, m_Previous;
    HMODULE m_Module = nullptr;
};

// The code of the decoder's failure in f, 0 when it does not fail.
template <class F> long FailureOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (CMrlException* failure) {
        const long code = failure->GetError();
        delete failure;
        return code;
    }
    return 0;
}

// A document record around a 1-bit image whose code-line region is `rect`.
tagMOCR_INFORMATION Record(long font, const uint8_t* image, long width, long height, long rowBytes, long resolution,
                           tagMOCR_RECT rect);

} // namespace mocrtest
