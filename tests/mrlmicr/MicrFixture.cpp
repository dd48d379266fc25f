#include "MicrFixture.h"

#include <fstream>
#include <iterator>

namespace mrlmicr::test {

void MicrTest::SetUp() {
    MrlWinTest::SetUp();
    m_oldFolder = std::filesystem::current_path();
    std::filesystem::create_directories(home() / "work");
    std::filesystem::current_path(home() / "work");
}

void MicrTest::TearDown() {
    std::filesystem::current_path(m_oldFolder);
    MrlWinTest::TearDown();
}

CDicCharArea* MakeChar(const DicChar& spec) {
    auto* character = new CDicCharArea(0, 0);
    character->SetFont(spec.font);
    character->SetMicroMeterPerSample(50);
    character->SetSlant(0);
    character->SetThreshConf1(spec.thresh1);
    character->SetThreshConf2(spec.thresh2);
    character->SetCharInfo(new CCharInfo(static_cast<uint8_t>(spec.code), 65535, 65535, 65535));
    const long last = static_cast<long>(spec.raw.size()) - 1;
    character->SetPeak(new CPeak(0, 0, 0, spec.raw.front(), 1));
    character->SetPeak(new CPeak(0, 0, last, spec.raw.back(), -1));
    character->SetRawData(spec.raw.data(), static_cast<uint32_t>(spec.raw.size()));
    return character;
}

void SaveDictionary(const std::string& path, const std::vector<DicChar>& chars) {
    CDictionary dictionary;
    for (const DicChar& spec : chars)
        dictionary.SetChar(MakeChar(spec));
    dictionary.SetNoiseFindLength(3200);
    dictionary.SetSignalDiffRate(40);
    dictionary.Save(path.c_str());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace mrlmicr::test
