// The random bitmaps of the measurement tests and the plain loops over their pixels, built
// optimised and uninstrumented: inputs and oracles, not code under test.
#include "BitonalOracles.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace iqa::test {

namespace {

uint32_t Below(std::mt19937 &random, uint32_t limit) {
    return limit == 0 ? 0 : random() % limit;
}

} // namespace

Raster RandomBitonal(std::mt19937 &random) {
    const uint32_t width = 1 + Below(random, 300), height = 1 + Below(random, 300);
    Raster r{width, height, 1, std::vector<uint8_t>(size_t(width) * height, 0)};
    auto set = [&](int64_t x, int64_t y, uint8_t v = 1) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            r.pixels[size_t(y) * width + size_t(x)] = v;
    };
    const uint32_t top = Below(random, height / 4 + 1), bottom = Below(random, height / 4 + 1);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t left = Below(random, 3) == 0 ? 0 : Below(random, width / 5 + 2);
        const uint32_t right = Below(random, 3) == 0 ? 0 : Below(random, width / 5 + 2);
        for (uint32_t x = 0; x < width; ++x)
            if (y < top || y >= height - bottom || x < left || x + right >= width)
                set(x, y);
    }
    for (uint32_t i = Below(random, 6); i > 0; --i) {
        const int64_t x = Below(random, width), y = Below(random, height);
        const int64_t w = 1 + Below(random, 40), h = 1 + Below(random, 40);
        for (int64_t yy = y; yy < y + h; ++yy)
            for (int64_t xx = x; xx < x + w; ++xx)
                set(xx, yy, Below(random, 8) == 0 ? 0 : 1);
    }
    for (uint32_t i = Below(random, 4); i > 0; --i) {
        const int64_t x = Below(random, width), y = Below(random, height);
        const bool across = random() % 2;
        for (int64_t k = 0; k < 60; ++k)
            set(across ? x + k : x + k / 3, across ? y : y + k);
    }
    // Clear some paper around the specks so that many stay apart.
    for (uint32_t i = Below(random, 200); i > 0; --i) {
        const int64_t x = Below(random, width), y = Below(random, height);
        const int64_t w = 1 + Below(random, 5), h = 1 + Below(random, 5);
        for (int64_t yy = y - 1; yy <= y + h; ++yy)
            for (int64_t xx = x - 1; xx <= x + w; ++xx)
                set(xx, yy, 0);
        for (int64_t yy = y; yy < y + h; ++yy)
            for (int64_t xx = x; xx < x + w; ++xx)
                if (Below(random, 4) != 0)
                    set(xx, yy);
    }
    return r;
}

namespace {

bool Black(const Raster &r, int64_t x, int64_t y) {
    return r.pixels[size_t(y) * r.width + size_t(x)] != 0;
}

} // namespace

Frames OracleFrames(const Raster &r) {
    const int64_t W = r.width, H = r.height;
    Frames f;
    auto wholeRow = [&](int64_t y) {
        for (int64_t x = 0; x < W; ++x)
            if (!Black(r, x, y))
                return false;
        return true;
    };
    while (f.top < H && wholeRow(f.top))
        ++f.top;
    while (f.bottom < H && wholeRow(H - 1 - f.bottom))
        ++f.bottom;
    if (H - f.top - 1 >= f.bottom) {
        f.leftRuns.assign(size_t(H), int32_t(W));
        f.rightRuns.assign(size_t(H), int32_t(W));
        f.left = f.right = INT64_MAX;
        for (int64_t y = f.top; y < H - f.bottom; ++y) {
            int32_t l = 0, rr = 0;
            while (l < W && Black(r, l, y))
                ++l;
            while (rr < W && Black(r, W - 1 - rr, y))
                ++rr;
            f.leftRuns[size_t(y)] = l;
            f.rightRuns[size_t(y)] = rr;
            f.left = std::min<int64_t>(f.left, l);
            f.right = std::min<int64_t>(f.right, rr);
        }
    }
    f.topDepths.assign(size_t(W), -1);
    f.bottomDepths.assign(size_t(W), -1);
    for (int64_t x = 0; x < W; ++x) {
        if (x < f.left || x >= W - f.right) {
            f.topDepths[size_t(x)] = f.bottomDepths[size_t(x)] = int32_t(H);
            continue;
        }
        for (int64_t y = 0; y < H; ++y)
            if (!Black(r, x, y)) {
                f.topDepths[size_t(x)] = int32_t(y);
                break;
            }
        for (int64_t y = 0; y < H; ++y)
            if (!Black(r, x, H - 1 - y)) {
                f.bottomDepths[size_t(x)] = int32_t(y);
                break;
            }
    }
    return f;
}

int64_t OracleBlack(const Raster &r, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    int64_t count = 0;
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, r.height); ++y)
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, r.width); ++x)
            count += Black(r, x, y);
    return count;
}

int64_t OracleSpots(const Raster &r, int64_t m, SpotTypes type) {
    const int64_t W = r.width, H = r.height;
    std::vector<uint8_t> seen(r.pixels.size(), 0);
    int64_t counted = 0;
    for (int64_t y = m; y < H - m; ++y)
        for (int64_t x = m; x < W - m; ++x) {
            if (!Black(r, x, y) || seen[size_t(y) * W + size_t(x)])
                continue;
            std::deque<std::pair<int64_t, int64_t>> queue{{x, y}};
            seen[size_t(y) * W + size_t(x)] = 1;
            int64_t pixels = 0, left = x, right = x, top = y, bottom = y;
            while (!queue.empty()) {
                const auto [px, py] = queue.front();
                queue.pop_front();
                ++pixels;
                left = std::min(left, px), right = std::max(right, px);
                top = std::min(top, py), bottom = std::max(bottom, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = px + dx, ny = py + dy;
                        if (nx < m || ny < m || nx >= W - m || ny >= H - m)
                            continue;
                        if (Black(r, nx, ny) && !seen[size_t(ny) * W + size_t(nx)]) {
                            seen[size_t(ny) * W + size_t(nx)] = 1;
                            queue.emplace_back(nx, ny);
                        }
                    }
            }
            if (type == FSTCSpot ? right - left < 3 && bottom - top < 3 : pixels < 20)
                ++counted;
        }
    return counted;
}

} // namespace iqa::test
