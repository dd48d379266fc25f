#include "MicrTestSupport.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace micrtest {

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<unsigned char> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t GetWord(const std::vector<unsigned char>& bytes, size_t index) {
    uint32_t value;
    memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

void SetWord(std::vector<unsigned char>& bytes, size_t index, uint32_t value) {
    memcpy(bytes.data() + 4 * index, &value, 4);
}

void FixCrc(std::vector<unsigned char>& bytes) {
    uLong crc = crc32(0L, bytes.data(), uInt(bytes.size() - 4));
    uint32_t value = uint32_t(crc);
    memcpy(bytes.data() + bytes.size() - 4, &value, 4);
}

std::vector<unsigned char> BuildSet(const SetRecipe& recipe) {
    const uint32_t P = recipe.components, L = 100, N = 14000;
    std::vector<unsigned char> bytes;
    auto put = [&](const void* data, size_t size) {
        auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    uint32_t header[64] = {};
    header[0] = 256 + (L * (P + 28) + P) * 8 + N * (P + 1) * 4 + 4;
    header[1] = recipe.family;
    header[2] = 1;
    header[3] = recipe.head;
    header[4] = recipe.matrix;
    header[5] = P;
    header[6] = L;
    for (int c = 0; c < 14; ++c)
        header[7 + c] = 1000;
    put(header, sizeof header);
    for (int c = 0; c < 14; ++c)
        for (uint32_t i = 0; i < L; ++i) {
            double value = recipe.average ? recipe.average(c, int(i)) : 0.0;
            put(&value, 8);
        }
    for (int c = 0; c < 14; ++c)
        for (uint32_t i = 0; i < L; ++i) {
            double value = 1.0;
            put(&value, 8);
        }
    for (uint32_t i = 0; i < L * P; ++i) {
        double zero = 0;
        put(&zero, 8);
    }
    for (uint32_t j = 0; j < P; ++j) {
        double value =
            j < recipe.offset.size() ? recipe.offset[j] : (j == 0 && recipe.offset.empty() ? 1000.0 : 0.0);
        put(&value, 8);
    }
    std::vector<int> row(P);
    for (uint32_t s = 0; s < N; ++s) {
        std::fill(row.begin(), row.end(), 0);
        row[0] = 30000;
        if (recipe.samples)
            recipe.samples(int(s), row.data());
        put(row.data(), P * 4);
    }
    for (uint32_t s = 0; s < N; ++s) {
        int label = int(s / 1000) + 1;
        put(&label, 4);
    }
    bytes.resize(bytes.size() + 4);
    FixCrc(bytes);
    return bytes;
}

std::vector<double> Pulses(size_t length, const std::vector<std::pair<double, double>>& pulses,
                           double halfWidth) {
    std::vector<double> wave(length, 0.0);
    for (auto [position, height] : pulses)
        for (size_t i = 0; i < length; ++i) {
            double distance = std::fabs(double(i) - position);
            if (distance < halfWidth)
                wave[i] += height * (1 - distance / halfWidth);
        }
    return wave;
}

int DecodeMulti(std::vector<double> samples, std::string& line, int blankMode, int mode, EventLog* log,
                unsigned int family, unsigned int head, unsigned int matrix, int mostFrames, char reject) {
    std::vector<char> out(size_t(std::max(mostFrames, 1)) + 16, 'Z');
    int result = MQDecodeMICRMsxPlusMULTI(samples.data(), unsigned(samples.size()), out.data(), mostFrames,
                                          reject, mode, nullptr, nullptr, unsigned(blankMode), 0, false, 0, 0,
                                          1, 1, true, log, family, head, matrix);
    line = out.data();
    return result;
}

int DecodeClassic(std::vector<double> samples, std::string& line, int blankMode, int mode, EventLog* log,
                  int mostFrames, char reject) {
    std::vector<char> out(size_t(std::max(mostFrames, 1)) + 16, 'Z');
    int threshold = 0;
    int result = MQDecodeMICR(samples.data(), unsigned(samples.size()), out.data(), mostFrames, reject, mode,
                              nullptr, &threshold, unsigned(blankMode), 0, log);
    line = out.data();
    return result;
}

} // namespace micrtest
