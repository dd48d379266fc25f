// Handwriting feature pipeline over one character rectangle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "GlyvonFeature.h"
#include "GlyvonHw.h"

namespace {

constexpr int kHwSample = 64;
constexpr int kZones = 13, kDirs16 = 16, kDirs8 = 8, kGrid = 7;

constexpr size_t kHeader = 12 * sizeof(void*);
constexpr size_t kBufferSizes[11] = {1568, 40000, 40000, 40000, 40000, 20000, 20000, 20000, 10816, 10816, 5408};
constexpr size_t blockSize() {
    size_t n = kHeader;
    for (size_t s : kBufferSizes) n += s;
    return n;
}
static_assert(blockSize() == size_t(kHwWorkSize));

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

constexpr double kGauss[5][5] = {{0.0, 0.0092, 0.0169, 0.0092, 0.0},
                                 {0.0092, 0.0573, 0.1054, 0.0573, 0.0092},
                                 {0.0169, 0.1054, 0.1939, 0.1054, 0.0169},
                                 {0.0092, 0.0573, 0.1054, 0.0573, 0.0092},
                                 {0.0, 0.0092, 0.0169, 0.0092, 0.0}};

} // namespace

namespace {

// The longest line the normalisation takes: the sample frames are 66 x 65.
constexpr int kNormMax = 80;

// The run list of a line into b (room for L + 1 entries); answers its length.
int runList(const uint8_t* line, ptrdiff_t step, int L, int* b) {
    int K = 0;
    bool black = false;
    for (int p = 1; p <= L; ++p) {
        const bool v = line[p * step] != 0;
        if (v != black) b[K++] = v ? p : p - 1;
        black = v;
    }
    if (black) b[K++] = L - 1;
    return K;
}

} // namespace

std::vector<int> hw_runs(const uint8_t* line, ptrdiff_t step, int L) {
    std::vector<int> b(size_t(L > 0 ? L + 1 : 1));
    b.resize(size_t(runList(line, step, L, b.data())));
    return b;
}

void hw_spacings(const uint8_t* line, ptrdiff_t step, int L, float* out) {
    // The pipeline's lines fit the stack list; nothing is allocated per character.
    int small[kNormMax + 1];
    std::vector<int> big;
    const int* b = small;
    size_t K;
    if (L <= kNormMax) {
        K = size_t(runList(line, step, L, small));
    } else {
        big = hw_runs(line, step, L);
        b = big.data();
        K = big.size();
    }
    const float third = 1.3333334f;
    if (K == 0) {
        std::fill(out, out + L, float(4 * L));
        return;
    }
    if (K == 2) {
        std::fill(out, out + L, float(2 * L));
        return;
    }
    auto fill = [&](int from, int to, float v) {
        for (int j = std::max(from, 0); j <= to && j < L; ++j) out[j] = v;
    };
    fill(0, b[0] - 2, float(2 * L));
    fill(b[K - 1], L - 1, float(2 * L));
    for (size_t u = 2; u + 2 <= K; u += 2)
        fill(b[u - 1], b[u] - 2, float(b[u + 1] + b[u] - b[u - 1] - b[u - 2]) * third);
    fill(b[0] - 1, b[1] - 1, float(b[2] - b[0]));
    fill(b[K - 2] - 1, b[K - 1] - 1, float(b[K - 1] - b[K - 3]));
    for (size_t u = 2; u + 4 <= K; u += 2)
        fill(b[u] - 1, b[u + 1] - 1, float(b[u + 2] - b[u - 1] + b[u + 1] - b[u]) * third);
}

HwWork* hw_work_of(RecObj* rec) {
    return rec && rec->hw_work.size() == size_t(kHwWorkSize) ? reinterpret_cast<HwWork*>(rec->hw_work.data())
                                                               : nullptr;
}

int hw_feat_zero_clear(RecObj* rec) {
    HwWork* w = hw_work_of(rec);
    if (!w) return -1;
    void* pointers[12];
    std::memcpy(pointers, w, sizeof pointers);
    for (void* p : pointers)
        if (!p) return -1;
    std::memset(rec->hw_work.data() + kHeader, 0, size_t(kHwWorkSize) - kHeader);
    return 0;
}

int hw_feat_init(RecObj* rec) {
    if (!rec || !rec->dic || rec->dic->class_count < 1) return -1;
    try {
        if (rec->hw_work.empty()) {
            rec->hw_work.assign(size_t(kHwWorkSize), 0);
            uint8_t* at = rec->hw_work.data() + kHeader;
            auto* w = reinterpret_cast<HwWork*>(rec->hw_work.data());
            auto next = [&](size_t i) {
                uint8_t* p = at;
                at += kBufferSizes[i];
                return p;
            };
            w->feature = reinterpret_cast<float*>(next(0));
            w->frame = next(1);
            w->reduced = reinterpret_cast<float*>(w->frame);
            w->sums = next(2);
            w->smoothed = next(3);
            w->normalised = next(4);
            w->xs = reinterpret_cast<int32_t*>(next(5));
            w->ys = reinterpret_cast<int32_t*>(next(6));
            w->dirs = reinterpret_cast<int32_t*>(next(7));
            w->hist = reinterpret_cast<int32_t*>(next(8));
            w->hist_f = reinterpret_cast<float*>(next(9));
            w->hist8 = reinterpret_cast<float*>(next(10));
        }
        if (rec->hw_keys.empty()) rec->hw_keys.assign(size_t(rec->dic->class_count) * 3, 0);
        if (rec->hw_sample.empty()) rec->hw_sample.assign(size_t(kHwSample * kHwSample), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return hw_feat_zero_clear(rec);
}

int hw_feat_term(RecObj* rec) {
    if (!rec) return 0;
    std::vector<uint8_t>().swap(rec->hw_work);
    std::vector<float>().swap(rec->hw_keys);
    return 0;
}

int hw_normalize(const uint8_t* top, int row_bytes, int height, int x, int width, uint8_t* out, int rotation) {
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
        std::fputs("normalize: rotation error.\n", stderr);
        return -1;
    }
    int r[62], c[62];
    for (int k = 0; k < 62; ++k) {
        r[k] = ((k + 1) * height * 1057) >> 16;
        c[k] = x + (((k + 1) * width * 1057) >> 16);
    }
    auto pixel = [&](int row, int col) {
        return (top[size_t(row) * size_t(row_bytes) + size_t(col >> 3)] >> (7 - (col & 7))) & 1;
    };
    for (int i = 0; i < 62; ++i)
        for (int j = 0; j < 62; ++j) {
            int v;
            switch (rotation) {
            case 90: v = pixel(r[61 - j], c[i]); break;
            case 180: v = pixel(r[61 - i], c[61 - j]); break;
            case 270: v = pixel(r[j], c[61 - i]); break;
            default: v = pixel(r[i], c[j]); break;
            }
            out[(i + 1) * kHwSample + j + 1] = uint8_t(v);
        }
    return 0;
}

void frame2(uint8_t* image, int columns, int rows, int pitch) {
    for (int c = 0; c < columns; ++c) image[c] = image[size_t(rows - 1) * size_t(pitch) + size_t(c)] = 0;
    for (int r = 0; r < rows; ++r) image[size_t(r) * size_t(pitch)] = image[size_t(r) * size_t(pitch) + size_t(columns - 1)] = 0;
}

void filt2x2(const uint8_t* f, int pitch8, int columns, int rows, uint8_t* sums) {
    const size_t P = size_t(pitch8) * 8;
    for (int c = 0; c < columns; ++c) sums[c] = sums[size_t(rows - 1) * P + size_t(c)] = 0;
    for (int r = 1; r < rows - 1; ++r) {
        const uint8_t* up = f + size_t(r - 1) * P;
        const uint8_t* here = f + size_t(r) * P;
        uint8_t* s = sums + size_t(r) * P;
        s[0] = uint8_t(up[0] + here[0]);
        for (int c = 1; c < columns - 1; ++c) s[c] = uint8_t(up[c - 1] + up[c] + here[c - 1] + here[c]);
    }
}

void norm78x78g(const uint8_t* image, const uint8_t* sums, int W, int H, int pitch, uint8_t* out, float alpha,
                int out_pitch) {
    if (W < 1 || H < 1 || W > kNormMax || H > kNormMax) return;
    // The lines start at frame row 1 and column 1; positions 1..L of a line are its pixels. rho
    // holds the row spacings until the column spacings turn it into the density.
    float rho[kNormMax * kNormMax], line[kNormMax];
    for (int i = 0; i < H; ++i) {
        hw_spacings(image + size_t(i + 1) * size_t(pitch), 1, W, line);
        for (int j = 0; j < W; ++j) rho[i * W + j] = line[j];
    }
    for (int j = 0; j < W; ++j) {
        hw_spacings(image + size_t(j + 1), pitch, H, line);
        for (int i = 0; i < H; ++i) {
            const float lh = rho[i * W + j], lv = line[i];
            rho[i * W + j] = lh + lv >= float(6 * W) ? 0.0f : float(W) / std::min(lh, lv);
        }
    }
    float Px[kNormMax], Py[kNormMax];
    double Tx = 0, Ty = 0;
    for (int j = 0; j < W; ++j) {
        double sum = 0;
        for (int i = 0; i < H; ++i) sum += rho[i * W + j];
        Tx += double(alpha) + sum;
        Px[j] = float(Tx);
    }
    for (int i = 0; i < H; ++i) {
        double sum = 0;
        for (int j = 0; j < W; ++j) sum += rho[i * W + j];
        Ty += double(alpha) + sum;
        Py[i] = float(Ty);
    }
    int X[78], Y[78];
    for (int k = 0, jx = 0, iy = 0; k < 78; ++k) {
        const double g = k - 0.5;
        while (jx < W && !(Tx / 78 * g <= double(Px[jx]))) ++jx;
        while (iy < H && !(Ty / 78 * g <= double(Py[iy]))) ++iy;
        X[k] = jx;
        Y[k] = iy;
    }
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 80; ++c) {
            uint8_t v = 0;
            if (r >= 1 && r <= 78 && c >= 1 && c <= 78)
                v = sums[size_t(Y[r - 1] + 1) * size_t(pitch) + size_t(X[c - 1] + 1)];
            out[size_t(r) * size_t(out_pitch) + size_t(c)] = v;
        }
}

void binarize_g(uint8_t* image, int pitch8, int columns, int rows) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            uint8_t& v = image[size_t(r) * size_t(pitch8) * 8 + size_t(c)];
            v = v > 2 ? 1 : 0;
        }
}

void fltm8b(const uint8_t* in, int columns, int rows, int pitch, int, uint8_t* out) {
    const size_t P = size_t(pitch);
    for (int i = 2; i <= rows - 1; ++i)
        for (int c = 2; c <= columns - 1; ++c) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += in[size_t(i + dy) * P + size_t(c + dx)];
            out[size_t(i) * P + size_t(c)] = uint8_t(sum / 5);
        }
    for (int c = 1; c <= columns; ++c) {
        out[P + size_t(c)] = out[2 * P + size_t(c)];
        out[size_t(rows) * P + size_t(c)] = out[size_t(rows - 1) * P + size_t(c)];
    }
    for (int r = 1; r <= rows; ++r) {
        out[size_t(r) * P + 1] = out[size_t(r) * P + 2];
        out[size_t(r) * P + size_t(columns)] = out[size_t(r) * P + size_t(columns - 1)];
    }
}

int bdfl8(uint8_t* image, int columns, int rows, int pitch, int, int32_t* xs, int32_t* ys) {
    const size_t P = size_t(pitch);
    auto at = [&](int x, int y) -> uint8_t& { return image[size_t(y) * P + size_t(x)]; };
    int n = 0;
    auto put = [&](int x, int y) {
        xs[n] = x;
        ys[n] = y;
        ++n;
    };
    // The lists stop at their capacity: the open contour is closed with a terminator and the
    // tracing ends.
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= columns; ++x) {
            if (at(x, y) != 1) continue;
            int e;
            if (at(x + 1, y) == 0) e = 0;
            else if (at(x, y - 1) == 0) e = 2;
            // A left neighbour already traced counts as black: a hole beside an outer contour is traced too.
            else if (at(x - 1, y) != 0 && at(x, y + 1) == 0) e = 6;
            else if (at(x - 1, y) == 0) e = 4;
            else continue;
            if (n + 2 > kHwContourCapacity) {
                if (n < kHwContourCapacity) put(-1, -1);
                return n;
            }
            at(x, y) = 253;
            put(x, y);
            int cx = x, cy = y;
            for (;;) {
                int found = -1;
                for (int k = 7; k >= 0; --k) {
                    const int d = (e + k) % 8;
                    if (at(cx + kDx[d], cy + kDy[d]) != 0) {
                        found = d;
                        break;
                    }
                }
                if (found < 0) {
                    at(cx, cy) = 2;
                    put(-1, -1);
                    break;
                }
                cx += kDx[found];
                cy += kDy[found];
                const bool start = at(cx, cy) == 253;
                at(cx, cy) = 3;
                if (n + 1 >= kHwContourCapacity) {
                    put(-1, -1);
                    return n;
                }
                put(cx, cy);
                if (start) {
                    put(-1, -1);
                    break;
                }
                e = (found + 4) % 8;
            }
        }
    return n;
}

void index16(const int32_t* xs, const int32_t* ys, int32_t* dirs, int count) {
    int start = 0;
    for (int i = 0; i < count; ++i) {
        dirs[i] = -1;
        if (xs[i] < 0) {
            start = i + 1;
            continue;
        }
        if (i + 1 >= count || xs[i + 1] < 0) continue;
        int k = i + 2;
        if (k >= count || xs[k] < 0) k = start + 1;
        const int dx = xs[k] - xs[i], dy = ys[k] - ys[i];
        int code = -1;
        if (dx == 0) {
            code = dy < 0 ? 4 : dy > 0 ? 12 : -1;
        } else {
            const int q = 2 * dy / dx;
            if (dx > 0) {
                switch (q) {
                case 0: code = 0; break;
                case -1: code = 1; break;
                case -2: code = 2; break;
                case -4: code = 3; break;
                case 4: code = 13; break;
                case 2: code = 14; break;
                case 1: code = 15; break;
                default: break;
                }
            } else {
                switch (q) {
                case 4: code = 5; break;
                case 2: code = 6; break;
                case 1: code = 7; break;
                case 0: code = 8; break;
                case -1: code = 9; break;
                case -2: code = 10; break;
                case -4: code = 11; break;
                default: break;
                }
            }
        }
        dirs[i] = code;
    }
}

void histgram2(const int32_t* xs, const int32_t* ys, const int32_t* dirs, int count, int32_t* hist, int zones_x,
               int zones_y, int directions, int width, int height) {
    std::fill(hist, hist + size_t(zones_x) * size_t(zones_y) * size_t(directions), 0);
    const float divX = std::max(1.0f, float(width - 1) / float(zones_x));
    const float divY = std::max(1.0f, float(height - 1) / float(zones_y));
    for (int i = 0; i < count; ++i) {
        if (dirs[i] < 0 || dirs[i] >= directions || xs[i] < 0) continue;
        const int zc = std::min(zones_x - 1, int(float(xs[i] - 1) / divX));
        const int zr = std::min(zones_y - 1, int(float(ys[i] - 1) / divY));
        if (zc < 0 || zr < 0) continue;
        ++hist[(size_t(dirs[i]) * size_t(zones_y) + size_t(zr)) * size_t(zones_x) + size_t(zc)];
    }
}

void Hist16to8_121(const float* h16, float* h8, int zones_x, int zones_y) {
    const size_t Z = size_t(zones_x) * size_t(zones_y);
    for (int d = 0; d < kDirs8; ++d)
        for (size_t z = 0; z < Z; ++z) {
            auto h = [&](int k) { return h16[size_t((k + kDirs16) % kDirs16) * Z + z]; };
            h8[size_t(d) * Z + z] = 2.0f * h(2 * d) + h(2 * d - 1) + h(2 * d + 1);
        }
}

void gsmpl(const float* h8, float* out, int grid, int directions) {
    for (int d = 0; d < directions; ++d)
        for (int r = 0; r < grid; ++r)
            for (int c = 0; c < grid; ++c) {
                float sum = 0.0f;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) {
                        const int zr = 2 * r - 2 + dy, zc = 2 * c - 2 + dx;
                        if (zr < 0 || zr >= kZones || zc < 0 || zc >= kZones) continue;
                        sum = float(double(sum) + kGauss[dy][dx] * double(h8[(size_t(d) * kZones + size_t(zr)) * kZones + size_t(zc)]));
                    }
                out[(size_t(d) * size_t(grid) + size_t(r)) * size_t(grid) + size_t(c)] = sum;
            }
}

void pow2(float* values, int count) {
    for (int i = 0; i < count; ++i) values[i] = std::sqrt(values[i]);
}

void reduce(RecObj* rec) {
    HwWork* w = hw_work_of(rec);
    if (!w || !rec->dic) return;
    const std::vector<float>& projection = rec->dic->hw_projection;
    if (projection.size() < size_t(kHwReducedValues) * kHwFeatureValues) return;
    float reduced[kHwReducedValues];
    for (int i = 0; i < kHwReducedValues; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < kHwFeatureValues; ++j) sum += projection[size_t(i) * kHwFeatureValues + size_t(j)] * w->feature[j];
        reduced[i] = sum;
    }
    std::memcpy(w->reduced, reduced, sizeof reduced);
}

int get_feat_hwrecog(RecObj* rec, const RecImage* image, const RecRect* rect) {
    HwWork* w = hw_work_of(rec);
    if (!w || !image || !image->pixels || !rect || rec->hw_sample.size() != size_t(kHwSample * kHwSample)) return -1;
    if (rect->width <= 0 || rect->height <= 0 || rect->width > kFeatureMaxSide || rect->height > kFeatureMaxSide ||
        (rect->width <= 4 && rect->height <= 4) || rect->x < 0 || rect->y < 0)
        return -1;
    const uint8_t* top = image->pixels + size_t(rect->y) * size_t(image->row_bytes);
    if (hw_normalize(top, image->row_bytes, rect->height, rect->x, rect->width, rec->hw_sample.data(), 0) != 0)
        return -1;
    for (int r = 0; r < 63; ++r)
        std::memcpy(w->frame + size_t(r + 1) * kHwPitch + 1, rec->hw_sample.data() + size_t(r) * kHwSample, kHwSample);
    frame2(w->frame, 66, 65, kHwPitch);
    filt2x2(w->frame, kHwPitch / 8, 66, 65, w->sums);
    norm78x78g(w->frame, w->sums, 64, 63, kHwPitch, w->normalised, 1.25f, kHwPitch);
    binarize_g(w->normalised, kHwPitch / 8, 80, 80);
    fltm8b(w->normalised, 78, 78, kHwPitch, 0, w->smoothed);
    frame2(w->smoothed, 80, 80, kHwPitch);
    const int count = bdfl8(w->smoothed, 78, 78, kHwPitch, 0, w->xs, w->ys);
    index16(w->xs, w->ys, w->dirs, count);
    histgram2(w->xs, w->ys, w->dirs, count, w->hist, kZones, kZones, kDirs16, 78, 78);
    for (int i = 0; i < kZones * kZones * kDirs16; ++i) w->hist_f[i] = float(w->hist[i]);
    Hist16to8_121(w->hist_f, w->hist8, kZones, kZones);
    gsmpl(w->hist8, w->feature, kGrid, kDirs8);
    pow2(w->feature, kHwFeatureValues);
    reduce(rec);
    return 0;
}
