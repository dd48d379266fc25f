#include "MocrFixture.h"

#include "TempHome.h"
#include "TestPath.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace mrlmocr::test {

const std::vector<std::string>& DriverFiles() {
    static const std::vector<std::string> files = {
        "libMrlMocr.so", "libMrlMicr.so", "libGlyvon.so", "libMrlIp.so", "libMrlWin.so", "micr.myd", "torvel.myd",
        "quillan.myd", "micrdefault.myd", "micr.jpd", "cmc7.jpd", "mocr.ini", "mocr_torvel.ini", "mocr_quillan.ini"};
    return files;
}

MocrLibrary::MocrLibrary(const fs::path& file) {
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreateMrlMocrInstance"));
    createEx = reinterpret_cast<decltype(createEx)>(dlsym(handle, "CreateMrlMocrInstanceEx"));
    version = static_cast<const double*>(dlsym(handle, "MrlMocrVersionNumber"));
    versionText = static_cast<const char*>(dlsym(handle, "MrlMocrVersionString"));
}

MocrLibrary::~MocrLibrary() {
    if (handle != nullptr)
        dlclose(handle);
}

void MocrTest::SetUp() {
    MrlWinTest::SetUp();
    m_oldFolder = fs::current_path();
    fs::create_directories(home() / "cwd");
    fs::current_path(home() / "cwd");
    if (std::getenv("MOCR_TEST_TRACE") != nullptr)
        pellix::test::WriteFile(tempFolder() + "MrlMocr.html", "");
}

void MocrTest::TearDown() {
    fs::current_path(m_oldFolder);
    MrlWinTest::TearDown();
}

fs::path MocrTest::drivers() {
    // One folder for the whole program: the layer keeps the path it first found a module at.
    // Kept to the end of the program, when the folder is removed.
    static const fs::path* folder = [] {
        auto* made = new fs::path(fs::temp_directory_path() / pellix::test::UniqueName("mocr-drivers-"));
        fs::create_directories(*made);
        std::atexit([] { std::error_code ignored; fs::remove_all(drivers(), ignored); });
        return made;
    }();
    return *folder;
}

fs::path MocrTest::Install(const std::vector<std::string>& files) {
    const fs::path built = MORROW_DRIVERS;
    for (const fs::path& old : pellix::test::FilesIn(drivers()))
        fs::remove(old);
    for (const std::string& name : files)
        pellix::test::InstallFile(built / name, drivers() / name);
    return drivers();
}

std::string MocrTest::TraceText() const {
    return pellix::test::ReadFile(tempFolder() + "MrlMocr.html");
}

tagMOCR_INFORMATION ChainRecord(long font, mrlsynth::Document& document) {
    tagMOCR_INFORMATION info{};
    info.dwSize = sizeof info;
    info.lFont = font;
    info.Micr.dwSize = sizeof(MOCR_MICRDATA);
    info.Micr.lDataLength = static_cast<long>(document.wave.samples.size());
    info.Micr.lpData = document.wave.samples.data();
    info.Micr.lChannel = 3;
    info.Micr.lMicroMeterPerSample = 50;
    const mrlsynth::CodeLineImage& image = document.image;
    info.Ocr.dwSize = sizeof(MOCR_OCRDATA);
    info.Ocr.lResolution = image.resolution;
    info.Ocr.lWidth = image.width;
    info.Ocr.lHeight = image.height;
    info.Ocr.lSync = image.rowBytes;
    info.Ocr.lpImage = document.image.data.data();
    info.Ocr.lSpp = image.bits == 24 ? 3 : 1;
    info.Ocr.lBps = image.bits == 1 ? 1 : 8;
    info.Ocr.rect = {10, 10, image.width - 10, image.height - 10};
    info.mocrMode = image.resolution < 200 ? 2 : 0;
    return info;
}

ChainReading ReadLikeTheChain(CMrlMocr* decoder, long code) {
    ChainReading reading;
    reading.code = code;
    long length = 0;
    if (decoder->GetString(nullptr, length, 0) != 0 || length <= 0)
        return reading;
    std::vector<unsigned char> buffer(static_cast<size_t>(length));
    if (decoder->GetString(buffer.data(), length, 0) != 0)
        return reading;
    reading.first.assign(reinterpret_cast<const char*>(buffer.data()));
    if (decoder->GetString(buffer.data(), length, 0, 1) != 0)
        return reading;
    reading.firstFlagged.assign(reinterpret_cast<const char*>(buffer.data()));
    if (decoder->GetString(buffer.data(), length, 1, 1) != 0)
        return reading;
    reading.secondFlagged.assign(reinterpret_cast<const char*>(buffer.data()));
    long bytes = 0;
    if (decoder->GetConfidential(nullptr, bytes, 0) != 0)
        return reading;
    reading.firstConf.resize(static_cast<size_t>(bytes) / 4);
    reading.secondConf.resize(static_cast<size_t>(bytes) / 4);
    if (bytes > 0) {
        decoder->GetConfidential(reading.firstConf.data(), bytes, 0);
        decoder->GetConfidential(reading.secondConf.data(), bytes, 1);
    }
    return reading;
}

const std::vector<mrlsynth::Document>& Documents(micrmodel::Font font, int resolution, int count, bool damaged) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, bool>, std::vector<mrlsynth::Document>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto& documents = made[{static_cast<int>(font), resolution, count, damaged}];
    if (!documents.empty())
        return documents;
    mrlsynth::DocumentGeometry geometry;
    geometry.resolution = resolution;
    mrlsynth::ImageSettings image;
    image.bits = 8;
    image.blur = 0.7;
    image.noise = 6;
    // Clean print on a steady transport; damaged lines lose a whole column (E-13B) or stroke (CMC-7)
    // of one character in ten, which the picture still shows.
    micrmodel::Disturbance disturbance = micrmodel::kClean;
    if (damaged)
        disturbance.voids = 0.1;
    const uint32_t base = 1000 * static_cast<uint32_t>(resolution) + (font == micrmodel::Font::E13B ? 0 : 500000);
    for (int i = 0; i < count; ++i) {
        const uint32_t seed = base + static_cast<uint32_t>(i);
        const std::string text = micrmodel::RandomText(font, 20, seed);
        documents.push_back(mrlsynth::MakeDocument(font, text, disturbance, image, geometry, seed));
    }
    return documents;
}

} // namespace mrlmocr::test
