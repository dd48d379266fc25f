#pragma once
// Each test in its own HOME and current folder, so no stray dictionary decides a result; helpers
// that write small dictionaries through the library's own writer.

#include "Dictionary.h"
#include "MrlWinFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mrlmicr::test {

class MicrTest : public mrlwin::test::MrlWinTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path m_oldFolder;
};

struct DicChar {
    char code;
    long font;
    std::vector<uint8_t> raw;
    long thresh1 = 400;
    long thresh2 = 20;
};

// A reference character with two peaks inside its raw data.
CDicCharArea* MakeChar(const DicChar& spec);
// Writes a dictionary of the given characters with CDictionary::Save.
void SaveDictionary(const std::string& path, const std::vector<DicChar>& chars);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace mrlmicr::test
