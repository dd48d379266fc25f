#pragma once
// The zig-zag sequence of T.81 Figure A.6 as (row, column) pairs, for compile-time tables.

#include <array>
#include <cstdint>

namespace tolvan::imaging::jpeg {

constexpr std::array<std::array<int32_t, 2>, 64> BuildZigZag() {
    std::array<std::array<int32_t, 2>, 64> order{};
    int k = 0;
    for (int sum = 0; sum < 15; ++sum) {
        // Even diagonals run up and to the right, odd ones down and to the left.
        for (int i = 0; i <= sum; ++i) {
            const int row = (sum % 2 == 0) ? sum - i : i;
            const int column = sum - row;
            if (row < 8 && column < 8)
                order[k++] = {row, column};
        }
    }
    return order;
}

} // namespace tolvan::imaging::jpeg
