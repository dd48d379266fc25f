// The list rules of the optical E-13B reader between and after its searches, and the texts and
// positions it hands back.
#include "E13bReader.h"
#include "MicrLock.h"
#include "ParamStore.h"
#include "Trace.h"

#include <cstdio>
#include <cstring>

extern "C" {
int32_t iOCROffset[128];
int32_t iMicrStartPosition = 0;
int32_t iMicrEndPosition = 0;
int32_t iMicrAmountCharCount = 0;
}

namespace brm::micr::optical {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsReadable(char c) { return c != ' ' && c != '@'; }

// Index of the first readable record at or after `from`, or -1.
int NextReadable(int from) {
    for (int i = from; i < iNumberOfMicrChars; ++i)
        if (IsReadable(MicrChars[i].code))
            return i;
    return -1;
}

// Indexes of the last and second-to-last readable records; -1 where there is none.
void LastTwoReadable(int& last, int& before) {
    last = before = -1;
    for (int i = iNumberOfMicrChars - 1; i >= 0; --i)
        if (IsReadable(MicrChars[i].code)) {
            if (last < 0) {
                last = i;
            } else {
                before = i;
                return;
            }
        }
}

bool ShareRows(const E13BCharRecord& a, const E13BCharRecord& b) { return b.Y1 < a.Y2 && a.Y1 < b.Y2; }

// The code-line and confidence texts of the list, a gap mark per whole pitch between neighbours.
// Offsets go to iOCROffset when asked for.
void WriteTexts(char* codeLine, char* confidence, int limit, bool offsets) {
    int at = 0;
    for (int i = 0; i < iNumberOfMicrChars && at < limit; ++i) {
        E13BCharRecord& r = MicrChars[i];
        if (r.code == 0)
            r.code = '@';
        codeLine[at] = r.code;
        confidence[at] = char('0' + r.confidence);
        if (offsets)
            iOCROffset[at] = r.X2;
        ++at;
        if (i + 1 >= iNumberOfMicrChars)
            break;
        const int next = MicrChars[i + 1].X1;
        for (int k = 1; at < limit && r.X2 + 25 * k < next; ++k) {
            codeLine[at] = '@';
            confidence[at] = '0';
            if (offsets)
                iOCROffset[at] = r.X2;
            ++at;
        }
    }
}

// Pair completion for one symbol: the first one at `position`, `distance` places to its partner.
bool CompleteLeft(int position, int distance, char symbol) {
    if (position <= distance - 1)
        return false;
    int k = position - 1;
    while (k > 0 && IsDigit(MicrChars[k].code))
        --k;
    if (k != position - distance || MicrChars[k].code != '@')
        return false;
    MicrChars[k].code = symbol;
    MicrChars[k].confidence = 2;
    return true;
}

void CompleteRight(int position, int distance, char symbol) {
    int k = position + 1;
    while (k < iNumberOfMicrChars && IsDigit(MicrChars[k].code))
        ++k;
    if (k != position + distance)
        return;
    if (k == iNumberOfMicrChars) {
        E13BCharRecord added = MicrChars[k - 1];
        added.X1 += 25;
        added.X2 += 25;
        added.code = symbol;
        added.confidence = 2;
        Append(added);
    } else if (MicrChars[k].code == '@') {
        MicrChars[k].code = symbol;
        MicrChars[k].confidence = 2;
    }
}

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr;
using namespace brm::micr::optical;

extern "C" {

void DropLowConfidence(void) {
    MicrEntry guard;
    int kept = 0;
    for (int i = 0; i < iNumberOfMicrChars; ++i)
        if (MicrChars[i].confidence > 1)
            MicrChars[kept++] = MicrChars[i];
    iNumberOfMicrChars = kept;
}

void Sort_RemoveDuplicates(void) {
    MicrEntry guard;
    const int n = iNumberOfMicrChars;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (MicrChars[j].X1 < MicrChars[i].X1) {
                const E13BCharRecord t = MicrChars[i];
                MicrChars[i] = MicrChars[j];
                MicrChars[j] = t;
            }
    if (n == 0)
        return;
    const bool wide = brm::KELDGetParam(142) != 0;
    int kept = 0;
    E13BCharRecord c = MicrChars[0];
    for (int j = 1; j < n; ++j) {
        E13BCharRecord next = MicrChars[j];
        const int d = c.X2 - next.X1;
        const bool bothRead = c.code != '@' && next.code != '@' && c.confidence > 0 && next.confidence > 0;
        if (d < 5 || (d < 7 && bothRead) || (d < 10 && bothRead && wide)) {
            MicrChars[kept++] = c;
            c = next;
            continue;
        }
        const bool cBlank = c.code == ' ', nextBlank = next.code == ' ';
        if (cBlank && !nextBlank) {
            c = next;
        } else if (!cBlank && nextBlank) {
        } else if (c.confidence < next.confidence) {
            c = next;
        } else if (next.confidence < c.confidence || !cBlank) {
        } else {
            const int lo = c.X1 < next.X1 ? c.X1 : next.X1;
            const int hi = c.X2 > next.X2 ? c.X2 : next.X2;
            c.X1 = lo;
            if (hi - lo < 25) {
                c.X2 = hi;
            } else if (hi - lo < 30) {
                c.X2 = lo + 20;
            } else {
                c.X2 = lo + 20;
                MicrChars[kept++] = c;
                next.X1 = lo + 25;
                next.X2 = hi;
                c = next;
            }
        }
    }
    MicrChars[kept++] = c;
    iNumberOfMicrChars = kept;
}

void RemoveIsolatedCharacters(void) {
    MicrEntry guard;
    const int n = iNumberOfMicrChars < kMaxChars ? iNumberOfMicrChars : kMaxChars;
    E13BCharRecord list[kMaxChars];
    std::memcpy(list, MicrChars, size_t(n) * sizeof *list);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const E13BCharRecord& r = list[i];
        if (r.code == ' ')
            continue;
        int next = i + 1;
        while (next < n && list[next].code == ' ')
            ++next;
        if (next >= n) {
            MicrChars[kept++] = r;
            break;
        }
        const bool joined = (i + 1 < n && ShareRows(r, list[i + 1])) ||
                            (i > 0 && ShareRows(r, list[i - 1]));
        if (joined || list[next].X1 - r.X2 > 60)
            MicrChars[kept++] = r;
    }
    iNumberOfMicrChars = kept;
}

void TrimMicrEnd(void) {
    MicrEntry guard;
    for (int i = 0; i < iNumberOfMicrChars; ++i) {
        E13BCharRecord& r = MicrChars[i];
        const bool transitBeforeChar = r.code == ':' && i + 1 < iNumberOfMicrChars && MicrChars[i + 1].code != ' ';
        if (r.X2 < CheckYres && (r.code == ' ' || r.confidence < 2) && !transitBeforeChar)
            r.code = ' ';
        else
            break;
    }
    while (iNumberOfMicrChars > 0) {
        const E13BCharRecord& last = MicrChars[iNumberOfMicrChars - 1];
        const bool atEdge = last.X2 + CheckYres / 2 > CheckWidth && last.confidence < 2 && last.code != ';';
        if (last.code == ' ' || last.code == '@' || atEdge)
            --iNumberOfMicrChars;
        else
            break;
    }
    int first = NextReadable(0);
    if (first >= 0) {
        const int second = NextReadable(first + 1);
        if (second >= 0 && MicrChars[second].code == ':' && first < 5) {
            MicrChars[first].code = ' ';
            first = second;
        }
        if (MicrChars[first].code == ':')
            for (int i = 0; i < first; ++i)
                if (MicrChars[i].code == '@' && MicrChars[i].X2 < 75)
                    MicrChars[i].code = ' ';
    }
    int last, before;
    LastTwoReadable(last, before);
    if (before > 12 && MicrChars[before].code == ';' && MicrChars[before - 11].code == ';')
        iNumberOfMicrChars = before + 1;
    LastTwoReadable(last, before);
    if (before > 9 && MicrChars[last].X1 - MicrChars[before].X2 >= 250) {
        const int fromEdge = CheckWidth - MicrChars[last].X1;
        if ((fromEdge <= 100 && MicrChars[last].confidence < 3) || fromEdge <= 50)
            iNumberOfMicrChars = before + 1;
    }
}

void USACheckRules(void) {
    MicrEntry guard;
    int transits = 0, amounts = 0, transitAt = -1, amountAt = -1;
    for (int i = 0; i < iNumberOfMicrChars; ++i) {
        if (MicrChars[i].code == ':' && transits++ == 0)
            transitAt = i;
        if (MicrChars[i].code == ';' && amounts++ == 0)
            amountAt = i;
    }
    if (transits == 2 && (amounts == 0 || amounts == 2))
        return;
    if (transits == 1 && CompleteLeft(transitAt, 10, ':'))
        transits = 2;
    if (transits == 1)
        CompleteRight(transitAt, 10, ':');
    if (amounts == 1 && CompleteLeft(amountAt, 11, ';'))
        amounts = 2;
    if (amounts == 1)
        CompleteRight(amountAt, 11, ';');
}

void SetMicrChars_Confidence(char* codeLine, char* confidence) {
    MicrEntry guard;
    std::memset(codeLine, 0, kTextArea);
    std::memset(confidence, 0, kTextArea);
    WriteTexts(codeLine, confidence, kTextLimit, true);
}

void SetMicrRanges(void) {
    MicrEntry guard;
    if (iNumberOfMicrChars <= 0)
        return;
    iMicrStartPosition = MicrChars[0].X1;
    iMicrEndPosition = CheckWidth - MicrChars[iNumberOfMicrChars - 1].X2;
    iMicrAmountCharCount = 0;
    for (int i = 0; i < iNumberOfMicrChars; ++i)
        iMicrAmountCharCount += MicrChars[i].code == ';';
}

void DisplayMicrChars_Confidence(void) {
    char codeLine[256] = {}, confidence[256] = {};
    {
        MicrEntry guard;
        WriteTexts(codeLine, confidence, 255, false);
    }
    brm::HexLogFile(codeLine);
    brm::HexLogFile(confidence);
}

void DisplayMicrChars(void) {
    // Formatted under the lock, logged after it; the longest line (all numbers of 11 characters)
    // takes 83 bytes.
    char lines[kMaxChars][96];
    int count = 0;
    {
        MicrEntry guard;
        for (; count < iNumberOfMicrChars && count < kMaxChars; ++count) {
            const E13BCharRecord& r = MicrChars[count];
            // A code never set would end the line at its first character.
            const char shown = r.code != 0 ? r.code : ' ';
            std::snprintf(lines[count], sizeof lines[count], "%c (%2x) Confidence %d, Area %3d,%3d,%3d,%3d", shown,
                          unsigned(uint8_t(r.code)), int(r.confidence), int(r.X1), int(r.Y1), int(r.X2), int(r.Y2));
        }
    }
    for (int i = 0; i < count; ++i)
        brm::HexLogFile(lines[i]);
}

} // extern "C"
