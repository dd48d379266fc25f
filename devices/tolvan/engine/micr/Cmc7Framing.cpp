// The framing of the CMC-7 decoder: whether the peaks pending from the frame's first peak form one
// character of seven bars.

#include "Cmc7.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Peaks are read only within those recorded; a read outside counts as amplitude 0 and marks the
// candidate, which is then passed over.
struct PeakReader {
    const MagPeak* peaks;
    int recorded;
    bool outside = false;
    int A(int k) {
        if (k < 0 || k >= recorded) {
            outside = true;
            return 0;
        }
        return peaks[k].amplitude;
    }
    int X(int k) {
        if (k < 0 || k >= recorded) {
            outside = true;
            return 0;
        }
        return peaks[k].position;
    }
};

} // namespace

uint8_t velkFramingFSM(MagPeak* peaks, const int16_t*, MagContext* md) {
    if (peaks == nullptr || md == nullptr)
        return 0;
    PeakReader r{peaks, md->peaksRecorded};
    int strong = 250, high = 220, low = 60;
    int G = 35;
    int L = 0, E = 0;
    int walked = 0, positives = 0, negatives = 0, doublets = 0, wideGaps = 0;
    int frameLength = 0;
    int code = 0;
    int marker = 0;
    int state = 0;
    for (;;) {
        switch (state) {
        case 0: {
            r.outside = false;
            const int F = md->frameFirst;
            if (F < 0 || F >= md->peaksRecorded)
                return 0;
            const int D = md->charactersDecoded;
            const int d = std::max(0, md->i - r.X(F));
            marker = 0;
            if (md->pendingPeaks >= 10 && d >= 120 && (D == 0 || r.X(F) - md->frameStart >= 108)) {
                if (md->meanCount > 200) {
                    strong = std::max(md->meanMagnitude * 40 / 100, 250);
                    high = md->meanMagnitude * 80 / 100;
                    low = md->meanMagnitude * 30 / 100;
                } else {
                    strong = 250;
                    high = 220;
                    low = 60;
                }
                G = F > md->frameLast ? r.X(F) - r.X(md->frameLast) : 35;
                if (r.A(F) >= high)
                    state = (D != 0 && G < 16) ? 3 : 1;
                else
                    state = (r.A(F) > low && G >= 16) ? 1 : 3;
            } else if (d < 120 || md->pendingPeaks <= 1) {
                return 0;
            } else {
                state = 3;
            }
            if (r.outside)
                state = 3;
            break;
        }
        case 1: {
            const int F = md->frameFirst;
            const int D = md->charactersDecoded;
            const int S = md->frameStart;
            marker = 1;
            if (r.A(F) < high) {
                int g1 = -1;
                for (int k = F + 1; k < md->peaksRecorded; ++k)
                    if (peaks[k].amplitude > 0) {
                        g1 = peaks[k].position - peaks[F].position;
                        break;
                    }
                int g2 = -1, k = F + 1;
                if (r.A(F + 1) < 0) {
                    g2 = r.X(F + 1) - r.X(F);
                    k = F + 2;
                }
                if (g1 > 23 || g2 > 10) {
                    state = 3;
                    break;
                }
                if (G > 35 && D != 0) {
                    int remainder = (r.X(k) - S) % 120;
                    if (remainder >= 36 && remainder <= 109) {
                        state = 3;
                        break;
                    }
                }
            }
            walked = positives = negatives = doublets = wideGaps = 0;
            L = 0;
            E = F;
            long long sum = 0;
            int lastPositive = -1, lastNegative = -1;
            for (int k = F; k != md->peaksRecorded && peaks[k].position - peaks[F].position <= 105; ++k) {
                const int position = peaks[k].position;
                if (peaks[k].amplitude >= 0) {
                    if (lastPositive >= 0) {
                        int distance = position - lastPositive;
                        if (distance < 7)
                            ++doublets;
                        else if (distance > 23 && positives == 1)
                            ++wideGaps;
                    }
                    lastPositive = position;
                    ++positives;
                } else {
                    if (lastNegative >= 0 && position - lastNegative < 7)
                        ++doublets;
                    lastNegative = position;
                    ++negatives;
                    L = k;
                }
                sum += std::abs(int(peaks[k].amplitude));
                E = k;
                ++walked;
            }
            if (walked == 0 || sum / walked < strong) {
                state = 3;
                break;
            }
            const int mean = int(sum / walked);
            const int P = D != 0 ? mean * 30 / 100 : mean * 40 / 100;
            if (!(D != 0 && G >= 20 && G <= 35)) {
                int four =
                    (std::abs(r.A(F)) + std::abs(r.A(F + 1)) + std::abs(r.A(F + 2)) + std::abs(r.A(F + 3))) /
                    4;
                if (four < P) {
                    state = 3;
                    break;
                }
                if (r.A(F + 1) < 0) {
                    if ((std::abs(r.A(F)) + std::abs(r.A(F + 1))) / 2 < P) {
                        state = 3;
                        break;
                    }
                } else if (r.X(F + 1) - r.X(F) >= 20 || (r.A(F + 2) > 0 && r.X(F + 2) - r.X(F) >= 20)) {
                    state = 3;
                    break;
                }
            }
            if (walked >= 16 && positives >= 8 && negatives >= 8 && r.A(L - 1) > 0) {
                if ((std::abs(r.A(L)) + std::abs(r.A(L - 1))) / 2 < P) {
                    L -= 2;
                    state = r.outside ? 3 : 2;
                    break;
                }
            }
            if (r.A(L - 1) < 0 && r.A(L) != 0 && (r.A(L - 1) / r.A(L) > 10 || r.X(L) - r.X(F) >= 100)) {
                L -= 1;
                walked -= 1;
            }
            const int AF = r.A(F), AE = r.A(E), AF1 = r.A(F + 1);
            if ((AF > 0 && walked >= 15 && AE > 0 && AE * 100 / AF > 75) || (AF > 0 && AF1 > 0 && AE > 0) ||
                ((doublets > 0 || wideGaps > 0) && walked - doublets - wideGaps <= 10)) {
                marker = 0;
                state = 3;
                break;
            }
            state = (walked >= 10 && walked <= 18 && !r.outside) ? 2 : 3;
            break;
        }
        case 2: {
            const int F = md->frameFirst;
            const int D = md->charactersDecoded;
            frameLength = r.X(L) - r.X(F);
            bool marked = false;
            for (int k = F + 1; k != L && k < md->peaksRecorded && peaks[k].amplitude > 0; ++k)
                if (r.A(F) != 0 && peaks[k].amplitude / r.A(F) >= 3)
                    marked = true;
            if (marked || r.outside) {
                marker = 2;
                state = 3;
                break;
            }
            code = 0;
            if (walked < 12 && !(positives >= 6 && negatives >= 6)) {
                if (positives == 5 && negatives == 5)
                    code = 3;
                else if (positives == 5 && negatives == 6)
                    code = 2;
            } else if (!(walked >= 16 && D != 0 && G < 16)) {
                code = 4;
            }
            if (code == 0) {
                state = 3;
                break;
            }
            marker = 2;
            state = 4;
            break;
        }
        case 3:
            if (md->pendingPeaks > 0)
                --md->pendingPeaks;
            if (md->frameLast == 0 && marker != 0)
                md->frameLast = md->frameFirst;
            ++md->frameFirst;
            state = 0;
            break;
        case 4: {
            int F = md->frameFirst;
            if (frameLength > 70 && r.A(L) < 0 && !r.outside) {
                md->previousFrameLast = md->frameLast;
                md->frameLast = L;
                int count = L - F + 1;
                if (r.A(F + 1) > 0 && count > 14) {
                    ++F;
                    --count;
                }
                if (r.A(L - 1) < 0 && count >= 14) {
                    do {
                        --L;
                        md->frameLast = L;
                        --count;
                    } while (count >= 14 && r.A(L - 1) < 0);
                }
                md->frameFirst = F;
                md->framePeakCount = md->frameLast - F + 1;
                if (md->charactersDecoded != 0)
                    md->previousFrameStart = md->frameStart;
                md->frameStart = r.X(F);
                md->frameEnd = r.X(md->frameLast);
                return uint8_t(code);
            }
            marker = 4;
            state = 3;
            break;
        }
        }
    }
}
