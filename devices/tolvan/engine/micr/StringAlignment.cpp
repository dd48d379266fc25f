#include "StringAlignment.h"

#include "cmn.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLongest = 80;

int SimTable(int a, int b) {
    if (a == 16 || b == 16)
        return 0;
    return a == b ? 2 : -1;
}

// "1", "0", "*": matches 2, "1" against "0" -1, "*" against either 0.
const int m_SimTable2[3][6] = {{2, -1, 0, 0, 0, 0}, {-1, 2, 0, 0, 0, 0}, {0, 0, 2, 0, 0, 0}};

} // namespace

CStringAlignment::CStringAlignment() : m_RejectSymbol('?'), m_ScoreTable{}, m_GapScore(-1) {}

int CStringAlignment::MicrSymToInt(char c) const {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == m_RejectSymbol || c == '?')
        return 16;
    switch (c) {
    case ':':
        return 10;
    case ';':
        return 11;
    case '<':
        return 12;
    case '=':
        return 13;
    case '>':
        return 14;
    case ' ':
        return 15;
    }
    return -1;
}

int CStringAlignment::MicrSymToInt2(char c) const {
    switch (c) {
    case '1':
        return 0;
    case '0':
        return 1;
    case '*':
        return 2;
    }
    return -1;
}

int CStringAlignment::Max(int a, int b, int c) {
    return std::max(a, std::max(b, c));
}

int CStringAlignment::Score(char a, char b) const {
    int ca = MicrSymToInt(a), cb = MicrSymToInt(b);
    // A character that is no code-line symbol matches nothing, but a reject still matches it freely.
    if (ca == 16 || cb == 16)
        return 0;
    if (ca < 0 || cb < 0)
        return -1;
    return SimTable(ca, cb);
}

int CStringAlignment::Score2(char a, char b) const {
    int ca = MicrSymToInt2(a), cb = MicrSymToInt2(b);
    if (ca < 0 || cb < 0)
        return -1;
    return m_SimTable2[ca][cb];
}

template <typename ScoreOf> void CStringAlignment::Run(char* a, char* b, ScoreOf score, int* finalScore) {
    const int p = int(strnlen(a, kLongest + 1)), q = int(strnlen(b, kLongest + 1));
    if (p > kLongest || q > kLongest)
        return;
    memset(m_ScoreTable, 0, sizeof m_ScoreTable);
    const int g = m_GapScore;
    for (int i = 1; i <= p; ++i)
        m_ScoreTable[0][i] = g * i;
    for (int j = 1; j <= q; ++j)
        m_ScoreTable[j][0] = g * j;
    for (int j = 1; j <= q; ++j)
        for (int i = 1; i <= p; ++i)
            m_ScoreTable[j][i] = Max(m_ScoreTable[j - 1][i - 1] + score(a[i - 1], b[j - 1]),
                                     m_ScoreTable[j][i - 1] + g, m_ScoreTable[j - 1][i] + g);
    if (finalScore)
        *finalScore = m_ScoreTable[q][p];
    auto* outA = static_cast<char*>(cmnMalloc(2 * kLongest + 1));
    auto* outB = static_cast<char*>(cmnMalloc(2 * kLongest + 1));
    if (outA == nullptr || outB == nullptr) {
        cmnFree(outA);
        cmnFree(outB);
        return;
    }
    int n = 0;
    int j = q, i = p;
    while (j > 0 && i > 0) {
        const int here = m_ScoreTable[j][i];
        if (here - score(a[i - 1], b[j - 1]) == m_ScoreTable[j - 1][i - 1]) {
            outA[n] = a[i - 1];
            outB[n++] = b[j - 1];
            --j;
            --i;
        } else if (here - g == m_ScoreTable[j][i - 1]) {
            outA[n] = a[i - 1];
            outB[n++] = ' ';
            --i;
        } else {
            outA[n] = ' ';
            outB[n++] = b[j - 1];
            --j;
        }
    }
    if (i >= 1) {
        for (; i >= 1; --i) {
            outA[n] = a[i - 1];
            outB[n++] = ' ';
        }
    } else {
        for (; j >= 1; --j) {
            outA[n] = ' ';
            outB[n++] = b[j - 1];
        }
    }
    outA[n] = outB[n] = '\0';
    cmnStrRev(outA);
    cmnStrRev(outB);
    memcpy(a, outA, size_t(n) + 1);
    memcpy(b, outB, size_t(n) + 1);
    cmnFree(outA);
    cmnFree(outB);
}

int CStringAlignment::Align(char* first, char* second) {
    if (first == nullptr || second == nullptr)
        return 0;
    Run(
        first, second, [this](char a, char b) { return Score(a, b); }, nullptr);
    return 0;
}

int CStringAlignment::Align2(char* first, char* second, int* score) {
    if (score)
        *score = 0;
    if (first == nullptr || second == nullptr || score == nullptr)
        return 0;
    Run(
        first, second, [this](char a, char b) { return Score2(a, b); }, score);
    return 0;
}

void MQmergeOcrMicrNew(char* micr, char* ocr, char reject, char* merged, int longestRun, char* reference) {
    constexpr int kArray = 200;
    if (micr == nullptr || ocr == nullptr || merged == nullptr || reference == nullptr)
        return;
    // The texts come from a device and an outside reader: each is taken as at most its array.
    micr[kArray - 1] = ocr[kArray - 1] = reference[kArray - 1] = '\0';
    const char R = reject;
    CStringAlignment aligner;
    aligner.m_RejectSymbol = R;
    memset(merged, 0, kArray);

    int L = int(strlen(micr));
    for (int i = 1; i <= L - 2; ++i)
        if (micr[i - 1] == R && micr[i + 1] == R)
            micr[i] = R;

    aligner.Align(micr, ocr);
    L = int(strlen(micr));
    for (int i = 1; i <= L - 2; ++i)
        if (micr[i] == ' ' && (micr[i + 1] == R || micr[i - 1] == R))
            micr[i] = R;
    for (int i = L - 2; i >= 1; --i)
        if (micr[i] == ' ' && (micr[i + 1] == R || micr[i - 1] == R))
            micr[i] = R;
    if (L > 1) {
        if (micr[1] == R)
            micr[0] = R;
        if (micr[L - 2] == R)
            micr[L - 1] = R;
    }

    const int ocrLength = int(strlen(ocr));
    auto ocrAt = [&](int i) { return i < ocrLength ? ocr[i] : '\0'; };
    for (int i = 0; i < L;) {
        if (micr[i] != R) {
            merged[i] = micr[i];
            ++i;
            continue;
        }
        int n = 0;
        while (i + n < L && micr[i + n] == R)
            ++n;
        bool agree = n <= longestRun;
        if (agree) {
            const int after = L - (i + n);
            auto same = [&](int from, int to) {
                for (int k = std::max(from, 0); k < std::min(to, L); ++k)
                    if (micr[k] != ocrAt(k))
                        return false;
                return true;
            };
            if (i <= 1)
                agree = same(i + n, i + n + 4);
            else if (after <= 2)
                agree = same(i - 4, i);
            else
                agree = same(i + n, i + n + 2) && same(i - 2, i);
        }
        for (int k = i; k < i + n; ++k) {
            // A run the optical reading does not cover keeps its rejects.
            char repair = ocrAt(k);
            merged[k] = agree && repair != '\0' ? repair : R;
        }
        i += n;
    }
    merged[L] = '\0';

    int kept = 0;
    for (int i = 0; i < L; ++i)
        if (merged[i] != ' ')
            merged[kept++] = merged[i];
    merged[kept] = '\0';
    aligner.Align(merged, reference);
}
