// Noise filters: the rectangle is unpacked into a byte map (1 black, 0 white), filtered, and
// packed back bit by bit, so that bits outside it are never touched.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "GlyvonFilter.h"

namespace {

using Map = std::vector<uint8_t>;

struct Area {
    int w, h;
    uint8_t at(const Map& m, int x, int y) const { return m[size_t(y) * size_t(w) + size_t(x)]; }
    uint8_t& at(Map& m, int x, int y) const { return m[size_t(y) * size_t(w) + size_t(x)]; }
    // Clipped read: white outside.
    uint8_t get(const Map& m, int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : at(m, x, y) != 0; }
};

void o_img_set2buf(const FilterImage& img, const RecRect& r, Map& m) {
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* row = img.pixels + size_t(r.y + y) * size_t(img.row_bytes);
        for (int x = 0; x < r.width; ++x) {
            int bit = r.x + x;
            m[size_t(y) * size_t(r.width) + size_t(x)] = (row[bit >> 3] >> (7 - (bit & 7))) & 1;
        }
    }
}

void o_resetting(const FilterImage& img, const RecRect& r, const Map& m) {
    for (int y = 0; y < r.height; ++y) {
        uint8_t* row = img.pixels + size_t(r.y + y) * size_t(img.row_bytes);
        for (int x = 0; x < r.width; ++x) {
            int bit = r.x + x;
            auto mask = uint8_t(0x80 >> (bit & 7));
            if (m[size_t(y) * size_t(r.width) + size_t(x)])
                row[bit >> 3] |= mask;
            else
                row[bit >> 3] &= uint8_t(~mask);
        }
    }
}

// Majority smoothing; `plain` ignores the pixel's own value in the interior rule.
void filter2(const Area& a, const Map& in, Map& out, bool plain = false) {
    std::fill(out.begin(), out.end(), 0);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            bool top = y == 0, bottom = y == a.h - 1, left = x == 0, right = x == a.w - 1;
            if ((top || bottom) && (left || right)) continue;
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += a.get(in, x + dx, y + dy);
            bool black;
            if (top || bottom || left || right)
                black = sum >= 5;
            else
                black = sum >= 5 || (!plain && sum >= 4 && a.at(in, x, y));
            a.at(out, x, y) = black;
        }
}

template <typename Body> int run(const FilterImage* image, const RecRect* rect, int min_w, int min_h, Body body) {
    if (!image || !rect || rect->width <= min_w || rect->height <= min_h) return 0;
    try {
        Area a{rect->width, rect->height};
        Map s(size_t(a.w) * size_t(a.h));
        o_img_set2buf(*image, *rect, s);
        body(a, s);
        o_resetting(*image, *rect, s);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

struct Label {
    bool used;
    int x0, y0, x1, y1;
};

void replaceImageLabel(const Area& a, Map& m, const Label& box, uint8_t from, uint8_t to) {
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x)
            if (a.at(m, x, y) == from) a.at(m, x, y) = to;
}

// Keeps the largest 8-connected piece of the map's non-zero pixels (the first in scan order among
// equals) as 1 and clears the rest.
void keepLargestPiece(const Area& a, Map& m) {
    const size_t n = size_t(a.w) * size_t(a.h);
    std::vector<int32_t> piece(n, -1), queue;
    queue.reserve(n);
    int32_t pieces = 0, best = -1;
    size_t bestSize = 0;
    for (size_t start = 0; start < n; ++start) {
        if (!m[start] || piece[start] >= 0) continue;
        queue.clear();
        queue.push_back(int32_t(start));
        piece[start] = pieces;
        for (size_t q = 0; q < queue.size(); ++q) {
            const int x = queue[q] % a.w, y = queue[q] / a.w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= a.w || ny >= a.h) continue;
                    const size_t k = size_t(ny) * size_t(a.w) + size_t(nx);
                    if (m[k] && piece[k] < 0) {
                        piece[k] = pieces;
                        queue.push_back(int32_t(k));
                    }
                }
        }
        if (queue.size() > bestSize) {
            bestSize = queue.size();
            best = pieces;
        }
        ++pieces;
    }
    for (size_t i = 0; i < n; ++i) m[i] = m[i] && piece[i] == best ? 1 : 0;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are loaded with a byte swap");

// The 3 x 3 erosion and dilation on the image's own bits, 64 to a word, most significant first.
// The words cover the bytes the rectangle touches; `inside` marks its bits, and a neighbour outside
// it counts as the operation's identity (black for the minimum, white for the maximum).
class PackedRows {
public:
    PackedRows(const FilterImage& img, const RecRect& r)
        : m_Img(img), m_Y(r.y), m_H(r.height), m_First(r.x >> 3), m_Last((r.x + r.width - 1) >> 3),
          m_Words((m_Last - m_First) / 8 + 1), m_Inside(size_t(m_Words)), m_Bits(size_t(m_Words) * size_t(m_H)),
          m_Rows(m_Bits.size()) {
        for (int k = 0; k < m_Words; ++k) {
            uint64_t mask = 0;
            for (int b = 0; b < 64; ++b) {
                const int bit = (m_First + 8 * k) * 8 + b;
                if (bit >= r.x && bit < r.x + r.width) mask |= uint64_t(1) << (63 - b);
            }
            m_Inside[size_t(k)] = mask;
        }
        for (int y = 0; y < m_H; ++y) {
            const uint8_t* row = rowAt(y);
            for (int k = 0; k < m_Words; ++k) {
                uint64_t v = 0;
                const int bytes = std::min(8, m_Last - m_First - 8 * k + 1);
                if (bytes == 8) {
                    std::memcpy(&v, row + 8 * k, 8);
                    v = __builtin_bswap64(v);
                } else {
                    for (int b = 0; b < bytes; ++b) v |= uint64_t(row[8 * k + b]) << (56 - 8 * b);
                }
                m_Bits[at(y, k)] = v & m_Inside[size_t(k)];
            }
        }
    }

    void extreme(bool maximum) {
        const uint64_t fill = maximum ? 0 : ~uint64_t(0);
        for (int y = 0; y < m_H; ++y) {
            const uint64_t* v = &m_Bits[at(y, 0)];
            uint64_t* out = &m_Rows[at(y, 0)];
            auto word = [&](int k) { return k < 0 || k >= m_Words ? fill : (v[k] & m_Inside[size_t(k)]) | (fill & ~m_Inside[size_t(k)]); };
            uint64_t prev = fill, cur = word(0);
            for (int k = 0; k < m_Words; ++k) {
                const uint64_t next = word(k + 1);
                const uint64_t left = (cur >> 1) | (prev << 63), right = (cur << 1) | (next >> 63);
                out[k] = maximum ? (cur | left | right) : (cur & left & right);
                prev = cur;
                cur = next;
            }
        }
        for (int y = 0; y < m_H; ++y) {
            const uint64_t* mid = &m_Rows[at(y, 0)];
            const uint64_t* up = y > 0 ? mid - m_Words : mid;
            const uint64_t* down = y + 1 < m_H ? mid + m_Words : mid;
            uint64_t* out = &m_Bits[at(y, 0)];
            if (maximum)
                for (int k = 0; k < m_Words; ++k) out[k] = (mid[k] | up[k] | down[k]) & m_Inside[size_t(k)];
            else
                for (int k = 0; k < m_Words; ++k) out[k] = mid[k] & up[k] & down[k] & m_Inside[size_t(k)];
        }
    }

    void store() const {
        for (int y = 0; y < m_H; ++y) {
            uint8_t* row = rowAt(y);
            for (int k = 0; k < m_Words; ++k) {
                const int bytes = std::min(8, m_Last - m_First - 8 * k + 1);
                if (bytes == 8 && m_Inside[size_t(k)] == ~uint64_t(0)) {
                    const uint64_t v = __builtin_bswap64(m_Bits[at(y, k)]);
                    std::memcpy(row + 8 * k, &v, 8);
                    continue;
                }
                for (int b = 0; b < bytes; ++b) {
                    const auto mask = uint8_t(m_Inside[size_t(k)] >> (56 - 8 * b));
                    const auto value = uint8_t(m_Bits[at(y, k)] >> (56 - 8 * b));
                    row[8 * k + b] = uint8_t((row[8 * k + b] & ~mask) | (value & mask));
                }
            }
        }
    }

private:
    size_t at(int y, int k) const { return size_t(y) * size_t(m_Words) + size_t(k); }
    uint8_t* rowAt(int y) const { return m_Img.pixels + size_t(m_Y + y) * size_t(m_Img.row_bytes) + size_t(m_First); }

    const FilterImage& m_Img;
    int m_Y, m_H, m_First, m_Last, m_Words;
    std::vector<uint64_t> m_Inside, m_Bits, m_Rows;
};

// Erosion, then the dilation when `open`: thin strokes and specks go, what survives grows back.
int openPacked(const FilterImage* image, const RecRect* rect, bool open) {
    if (!image || !rect || rect->width <= 1 || rect->height <= 1) return 0;
    try {
        PackedRows rows(*image, *rect);
        rows.extreme(false);
        if (open) rows.extreme(true);
        rows.store();
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

} // namespace

int o_gyo_filter(const FilterImage* image, const RecRect* rect) {
    return run(image, rect, 1, 1, [](const Area& a, Map& s) {
        Map d(s.size());
        filter2(a, s, d);
        s.swap(d);
    });
}

int o_clean_up(const FilterImage* image, const RecRect* rect) {
    return run(image, rect, 1, 1, [](const Area& a, Map& s) {
        Map d = s;
        auto clearColumn = [&](int x, int y) {
            a.at(d, x, y) = 0;
            a.at(d, x, y - 1) = 0;
            a.at(d, x, y + 1) = 0;
        };
        for (int y = 1; y < a.h - 1; ++y)
            for (int x = 1; x < a.w - 1; ++x) {
                if (!a.at(s, x, y)) continue;
                int tl = a.at(s, x - 1, y - 1), t = a.at(s, x, y - 1), tr = a.at(s, x + 1, y - 1);
                int l = a.at(s, x - 1, y), r = a.at(s, x + 1, y);
                int bl = a.at(s, x - 1, y + 1), b = a.at(s, x, y + 1), br = a.at(s, x + 1, y + 1);
                if (tl || br) {
                    if (tr || bl) {
                        if (t || b) {
                            if (!l && !r && (tl || t || tr) && (bl || b || br)) a.at(d, x, y) = 0;
                        } else if ((tl || l || bl) && (tr || r || br)) {
                            a.at(d, x, y) = 0;
                        }
                    } else if ((tl || t || l) && (r || b || br)) {
                        clearColumn(x, y);
                    }
                } else if ((t || tr || r) && (l || bl || b)) {
                    clearColumn(x, y);
                }
            }
        filter2(a, d, s);
    });
}

int o_check_filter(const FilterImage* image, const RecRect* rect) {
    return run(image, rect, 3, 1, [](const Area& a, Map& s) {
        Map f(s.size(), 0);
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                int any = 0;
                for (int dx = -1; dx <= 1; ++dx) any |= a.get(s, x + dx, y - 1) | a.get(s, x + dx, y + 1);
                any |= a.get(s, x - 2, y) | a.get(s, x - 1, y) | a.get(s, x + 1, y) | a.get(s, x + 2, y);
                a.at(f, x, y) = uint8_t(any);
            }
        filter2(a, f, s, true);
    });
}

int o_noise_reduction(const FilterImage* image, const RecRect* rect) { return openPacked(image, rect, true); }

int o_noise_reduction_thin(const FilterImage* image, const RecRect* rect) { return openPacked(image, rect, false); }

int o_remove_isolated_image(const FilterImage* image, const RecRect* rect) {
    return run(image, rect, 1, 1, [](const Area& a, Map& m) {
        constexpr int kLabels = 20;
        Label table[kLabels] = {};
        int last = -1;
        bool stopped = false;
        auto labelAt = [&](int x, int y) -> int {
            if (x < 0 || y < 0 || x >= a.w) return 0;
            uint8_t v = a.at(m, x, y);
            return v >= 2 ? v : 0;
        };
        for (int y = 0; y < a.h && !stopped; ++y)
            for (int x = 0; x < a.w; ++x) {
                if (a.at(m, x, y) != 1) continue;
                int l = labelAt(x - 1, y), tl = labelAt(x - 1, y - 1), t = labelAt(x, y - 1),
                    tr = labelAt(x + 1, y - 1);
                int lab = l ? l : tl ? tl : t ? t : tr;
                int left = l ? l : tl;
                if (left && tr && left != tr) {
                    Label& keep = table[left - 2];
                    Label& gone = table[tr - 2];
                    replaceImageLabel(a, m, gone, uint8_t(tr), uint8_t(left));
                    keep.x0 = std::min(keep.x0, gone.x0);
                    keep.y0 = std::min(keep.y0, gone.y0);
                    keep.x1 = std::max(keep.x1, gone.x1);
                    keep.y1 = std::max(keep.y1, gone.y1);
                    gone = Label{};
                    lab = left;
                }
                if (!lab) {
                    int free = -1;
                    for (int i = last + 1; i < kLabels && free < 0; ++i)
                        if (!table[i].used) free = i;
                    for (int i = 0; i <= last && free < 0; ++i)
                        if (!table[i].used) free = i;
                    if (free < 0) {
                        stopped = true;
                        break;
                    }
                    table[free] = Label{true, x, y, x, y};
                    last = free;
                    lab = free + 2;
                }
                a.at(m, x, y) = uint8_t(lab);
                Label& b = table[lab - 2];
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        if (stopped) {
            // Passes in batches would erase the labelled part of a piece that the scan had not
            // finished, and could lose the largest piece: label the whole map instead. Done before
            // the table's counts, which a full table would not use.
            keepLargestPiece(a, m);
            return;
        }
        int used = 0, winner = -1;
        long best = -1;
        for (int i = 0; i < kLabels; ++i) {
            if (!table[i].used) continue;
            ++used;
            long count = 0;
            for (int y = table[i].y0; y <= table[i].y1; ++y)
                for (int x = table[i].x0; x <= table[i].x1; ++x) count += a.at(m, x, y) == i + 2;
            if (count > best) {
                best = count;
                winner = i;
            }
        }
        if (used == 0) return;
        for (uint8_t& v : m)
            if (v >= 2) v = v == winner + 2 ? 1 : 0;
    });
}
