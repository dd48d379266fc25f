#include "OcrFixture.h"

#include "MrlShared/Reg.h"
#include "MrlWin/Handles.h"

#include <unistd.h>

namespace mocrtest {

void OcrFolderTest::SetUp() {
    MrlWinTest::SetUp();
    m_Folder = home() / "drivers";
    m_Current = home() / "current";
    std::filesystem::create_directories(m_Folder);
    std::filesystem::create_directories(m_Current);
    m_Previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Current);
}

void OcrFolderTest::TearDown() {
    if (m_Module != nullptr)
        FreeLibrary(m_Module);
    CMrlRegUtil::SetModuleHandle(nullptr);
    std::filesystem::current_path(m_Previous);
    MrlWinTest::TearDown();
}

void OcrFolderTest::MoveTo(const std::string& name) {
    if (m_Module != nullptr)
        FreeLibrary(m_Module);
    m_Module = nullptr;
    CMrlRegUtil::SetModuleHandle(nullptr);
    m_Folder = home() / name;
    std::filesystem::create_directories(m_Folder);
}

void OcrFolderTest::InstallFile(const std::filesystem::path& from, const std::string& name) {
    pellix::test::InstallFile(from, m_Folder / name);
}

void OcrFolderTest::InstallDecoder() {
    InstallFile(MRLWIN_LIBRARY, "libMrlWin.so");
    InstallFile(MRLMOCR_LIBRARY, "libMrlMocr.so");
#ifdef OCR_TESTS_LOAD_DECODER
    m_Module = LoadLibrary((m_Folder / "libMrlMocr.so").c_str());
    // The program links the layer, so the layer's module list outlives every decoder it loads and
    // keeps the path of the first one: the listed handle is pointed at this folder's decoder, as a
    // process that loads the layer with the decoder would find it.
    if (m_Module != nullptr) {
        if (CHandle_Module* listed = cvtCHandle_Module(GetModuleHandle("MrlMocr")); listed != nullptr)
            listed->m_path = (m_Folder / "libMrlMocr.so").string();
    }
#else
    // A program that links the decoder's classes never loads the library that exports some of them
    // too: the folder's link of the layer (already loaded) stands for the decoder's own module.
    m_Module = LoadLibrary((m_Folder / "libMrlWin.so").c_str());
#endif
    ASSERT_NE(m_Module, nullptr);
    CMrlRegUtil::SetModuleHandle(m_Module);
}

void OcrFolderTest::InstallFallback(const std::string& without, bool partialIvra) {
    for (const char* module : {"segment", "tarnix", "numrecog"})
        if (without != module)
            InstallFile(std::filesystem::path(FALLBACK_OCR_DIR) / ("lib" + std::string(module) + ".so"),
                        "lib" + std::string(module) + ".so");
    if (without != "ivra")
        InstallFile(std::filesystem::path(partialIvra ? FALLBACK_OCR_PARTIAL_DIR : FALLBACK_OCR_DIR) / "libivra.so",
                    "libivra.so");
}

void OcrFolderTest::InstallEngine() {
    InstallFile(GLYVON_LIBRARY, "libGlyvon.so");
    for (const char* name : {"micr.jpd", "cmc7.jpd"})
        if (std::filesystem::exists(std::filesystem::path(MORROW_DRIVERS_DIR) / name))
            InstallFile(std::filesystem::path(MORROW_DRIVERS_DIR) / name, name);
}

void OcrFolderTest::Script(const std::string& text) {
    pellix::test::WriteFile(m_Folder / "ivra.script", text);
}

std::string OcrFolderTest::Journal() const {
    return pellix::test::ReadFile(m_Folder / "ivra.journal");
}

void OcrFolderTest::ClearJournal() {
    std::filesystem::remove(m_Folder / "ivra.journal");
}

tagMOCR_INFORMATION Record(long font, const uint8_t* image, long width, long height, long rowBytes, long resolution,
                           tagMOCR_RECT rect) {
    tagMOCR_INFORMATION info{};
    info.dwSize = sizeof info;
    info.lFont = font;
    info.Ocr.dwSize = sizeof info.Ocr;
    info.Ocr.lResolution = resolution;
    info.Ocr.lWidth = width;
    info.Ocr.lHeight = height;
    info.Ocr.lSync = rowBytes;
    info.Ocr.lpImage = const_cast<uint8_t*>(image);
    info.Ocr.lSpp = 1;
    info.Ocr.lBps = 1;
    info.Ocr.rect = rect;
    return info;
}

} // namespace mocrtest
