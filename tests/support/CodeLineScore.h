#pragma once
// A read code line lined up with the printed one by fewest edits (a cost table, then a backtrace
// from its far corner), and what became of each printed character.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace codelinescore {

enum class Read { kRight, kSubstituted, kRejected, kDropped };

struct Options {
    char reject = '@';       // the mark a reader writes for a character it could not read
    bool skipBlanks = false; // blanks of either line left out before aligning
};

struct Alignment {
    std::vector<Read> printed; // one a printed character, in order (blanks left out where skipped)
    size_t added = 0;          // characters read where none is printed, reject marks not counted
    size_t addedRejects = 0;   // reject marks read where none is printed

    size_t Count(Read read) const { return size_t(std::count(printed.begin(), printed.end(), read)); }
};

inline std::string WithoutBlanks(std::string_view s) {
    std::string out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return c != ' '; });
    return out;
}

// A printed character read as itself is right, as the reject mark rejected, as another character
// substituted; one with nothing read for it is dropped. Where steps cost the same, the backtrace
// pairs the two characters first, then takes a read character as added, then drops a printed one.
inline Alignment Align(std::string_view printedLine, std::string_view readLine, const Options& options = {}) {
    const std::string a = options.skipBlanks ? WithoutBlanks(printedLine) : std::string(printedLine);
    const std::string b = options.skipBlanks ? WithoutBlanks(readLine) : std::string(readLine);
    const size_t n = a.size(), m = b.size();
    // The cost table in one block, row by row: an allocation per row costs more than its sums.
    const size_t w = m + 1;
    std::vector<int> table((n + 1) * w, 0);
    int* const cost = table.data();
    for (size_t i = 0; i <= n; ++i)
        cost[i * w] = int(i);
    for (size_t j = 0; j <= m; ++j)
        cost[j] = int(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            cost[i * w + j] = std::min({cost[(i - 1) * w + j - 1] + (a[i - 1] != b[j - 1]),
                                        cost[(i - 1) * w + j] + 1, cost[i * w + j - 1] + 1});
    Alignment out;
    out.printed.resize(n);
    size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && cost[i * w + j] == cost[(i - 1) * w + j - 1] + (a[i - 1] != b[j - 1])) {
            out.printed[i - 1] = a[i - 1] == b[j - 1]         ? Read::kRight
                                 : b[j - 1] == options.reject ? Read::kRejected
                                                              : Read::kSubstituted;
            --i, --j;
        } else if (j > 0 && cost[i * w + j] == cost[i * w + j - 1] + 1) {
            (b[j - 1] == options.reject ? out.addedRejects : out.added) += 1;
            --j;
        } else {
            out.printed[--i] = Read::kDropped;
        }
    }
    return out;
}

// What became of the printed characters (blanks left out) of a set of lines: right, read as another
// character (substituted), or read as the reject mark or not at all (rejected); `added` counts
// characters read where none is printed, reject marks there not counted.
struct CharacterTally {
    size_t printed = 0, right = 0, substituted = 0, rejected = 0, added = 0;

    // Lines up the reading with the printed line (fewest edits) and counts it in.
    void Add(std::string_view printedLine, std::string_view readLine) {
        const Alignment a = Align(printedLine, readLine, {.skipBlanks = true});
        printed += a.printed.size();
        right += a.Count(Read::kRight);
        substituted += a.Count(Read::kSubstituted);
        rejected += a.Count(Read::kRejected) + a.Count(Read::kDropped);
        added += a.added;
    }

    double Right() const { return double(right) / double(printed); }
    double Substituted() const { return double(substituted) / double(printed); }
    double Rejected() const { return double(rejected) / double(printed); }
};

} // namespace codelinescore
