#pragma once
// Fixtures of the MICR tests: files as bytes, training sets built to order, hand-made waveforms and
// short decoding calls.

#include "EventLog.h"
#include "MICRQuill.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace micrtest {

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
uint32_t GetWord(const std::vector<unsigned char>& bytes, size_t index);
void SetWord(std::vector<unsigned char>& bytes, size_t index, uint32_t value);
// Recomputes the trailing CRC-32 (zlib's) over everything before it.
void FixCrc(std::vector<unsigned char>& bytes);

// A training set in the file layout (L 100, 1000 samples a class, P components) whose projection
// is zero, so that every frame projects onto offset; samples(s, row) fills sample s's row.
struct SetRecipe {
    uint32_t family = 0;
    uint32_t head = 0;
    uint32_t matrix = 7;
    uint32_t components = 12;
    std::vector<double> offset;              // P values, default 1000 on component 0
    std::function<void(int, int*)> samples;  // default: far away
    std::function<double(int, int)> average; // class, position
};
std::vector<unsigned char> BuildSet(const SetRecipe& recipe);

// A waveform of triangular pulses: (position, height) with the given half width.
std::vector<double> Pulses(size_t length, const std::vector<std::pair<double, double>>& pulses,
                           double halfWidth);

// The MULTI decoder as the device calls it.
int DecodeMulti(std::vector<double> samples, std::string& line, int blankMode = 0, int mode = 0,
                EventLog* log = nullptr, unsigned int family = 0, unsigned int head = 0,
                unsigned int matrix = 0, int mostFrames = 1000, char reject = '!');
int DecodeClassic(std::vector<double> samples, std::string& line, int blankMode = 0, int mode = 0,
                  EventLog* log = nullptr, int mostFrames = 1000, char reject = '!');

} // namespace micrtest
