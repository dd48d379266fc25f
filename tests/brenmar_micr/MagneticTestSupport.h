#pragma once
// Converted waveforms built straight from the decoders' own descriptions of the characters, and the
// scoring of a read code line against the printed one.
#include "CodeLineScore.h"
#include "MagneticDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace magtest {

constexpr std::string_view kE13BClasses = "0123456789:;<=";

// 8-bit levels in reading order (right end first), one peak per section of 16 samples shaped by the
// class's template weights; characters on a pitch of `pitch` samples.
inline std::vector<uint8_t> E13BTemplateLine(std::string_view printed, int pitch = 160, int leadIn = 200) {
    std::vector<uint8_t> wave(size_t(leadIn), 128);
    for (size_t c = printed.size(); c-- > 0;) {
        size_t base = wave.size();
        wave.resize(base + size_t(pitch), 128);
        size_t cls = kE13BClasses.find(printed[c]);
        if (cls == std::string_view::npos)
            continue;
        for (int k = 0; k < 8; ++k)
            for (int d = -3; d <= 3; ++d) {
                double v = E13B_TabPicchi[cls][k] * 1.1 * (1 - std::abs(d) / 4.0);
                wave[base + 8 + size_t(16 * k + d)] = uint8_t(128 + std::lround(v));
            }
    }
    wave.resize(wave.size() + 200, 128);
    return wave;
}

struct Score {
    size_t lines = 0;
    size_t characters = 0;
    size_t right = 0;
    size_t substituted = 0;
    size_t rejected = 0;
    size_t extra = 0; // characters read where none is printed (a reject mark not counted)
    void Add(const Score& other) {
        lines += other.lines;
        characters += other.characters;
        right += other.right;
        substituted += other.substituted;
        rejected += other.rejected;
        extra += other.extra;
    }
    double RightShare() const { return characters ? double(right) / characters : 0; }
    // A character read in the place of another, or where there is none.
    double SubstitutedShare() const { return characters ? double(substituted + extra) / characters : 0; }
    double RejectedShare() const { return characters ? double(rejected) / characters : 0; }
};

// One row of an accuracy table on stdout.
inline void PrintRow(const char* decoder, const char* level, const char* font, const Score& s) {
    std::printf("| %-22s | %-8s | %-5s | %5zu | %6zu | %7.2f | %7.2f | %7.2f |\n", decoder, level, font, s.lines,
                s.characters, 100 * s.RightShare(), 100 * s.SubstitutedShare(), 100 * s.RejectedShare());
}

inline void PrintHeader(const char* title) {
    std::printf("%s\n| %-22s | %-8s | %-5s | %5s | %6s | %7s | %7s | %7s |\n", title, "decoder", "level", "font", "lines",
                "chars", "% right", "% subst", "% rej");
}

// Aligns the read line with the printed one (edit distance; blanks of either are left out) and counts
// each printed character as right, substituted by another character, or rejected (read as "@" or
// missing), and the characters read where none is printed.
inline Score Compare(std::string_view printed, std::string_view read) {
    using codelinescore::Read;
    const codelinescore::Alignment a = codelinescore::Align(printed, read, {.skipBlanks = true});
    Score score;
    score.lines = 1;
    score.characters = a.printed.size();
    score.right = a.Count(Read::kRight);
    score.substituted = a.Count(Read::kSubstituted);
    score.rejected = a.Count(Read::kRejected) + a.Count(Read::kDropped);
    score.extra = a.added;
    return score;
}

} // namespace magtest
