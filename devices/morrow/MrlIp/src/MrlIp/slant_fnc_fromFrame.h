#pragma once
// Slant and corners from the two edge profiles of a document outline: for every position along one
// axis the value where the document begins (near) and, reversed against a top value, where it ends
// (far). Values are 16 bits, -1 where there is no edge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MrlIp/FrameSlant.h"
#include "MrlIp/RotateImage.h"

bool operator==(const tagVECTOR_INFO& a, const tagVECTOR_INFO& b);

namespace Mrl::Ip::frame {

// A fixed-capacity array: appending past the capacity drops the element; reading or writing a
// position outside the storage touches nothing.
template <class T>
class CMrlArray {
public:
    CMrlArray() = default;
    ~CMrlArray() { std::free(m_data); }
    CMrlArray(const CMrlArray&) = delete;
    CMrlArray& operator=(const CMrlArray&) = delete;

    // False when memory runs out (the array is then empty with capacity 0).
    bool assign(size_t n) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = m_count = 0;
        if (n == 0)
            return true;
        m_data = static_cast<T*>(std::calloc(n, sizeof(T)));
        if (m_data == nullptr)
            return false;
        m_capacity = n;
        return true;
    }
    void append(const T& v) {
        if (m_count < m_capacity)
            m_data[m_count++] = v;
    }
    // Raises the count to cover position i; a position outside the storage gives a scratch element.
    T& operator[](size_t i) {
        if (i >= m_capacity) {
            m_scratch = T{};
            return m_scratch;
        }
        if (i >= m_count)
            m_count = i + 1;
        return m_data[i];
    }
    size_t size() const { return m_count; }
    size_t capacity() const { return m_capacity; }
    const T* data() const { return m_data; }

private:
    T* m_data = nullptr;
    size_t m_capacity = 0, m_count = 0;
    T m_scratch{};
};

using ::tagVECTOR_INFO;

// Slant vector, corners and enclosing box (each (left, bottom), (right, bottom), (right, top),
// (left, top), bottom the larger position) of the outline. Both profiles are changed in place: smoothed,
// and the far one turned back into plain values. Nothing happens for a null pointer; a resolution
// below 1 leaves the fall-backs (slant (1, 0), all points 0). An allocation failure reaches the
// caller as std::bad_alloc; the exported function of the same name catches it.
void get_slant_fromFrame(int16_t* nearEdge, int16_t* farEdge, long count, int16_t top, int16_t xres,
                         int16_t yres, Mrl::tagPOINT* slant, Mrl::tagPOINT* corners, Mrl::tagPOINT* box);

// Pieces of it, for their own tests.
void revise_median(int16_t* profile, long count, long window);
// The same over each stretch of edges on its own, its ends repeated: no-edge entries (-1) stay and
// take no part in any window.
void revise_median_edges(int16_t* profile, long count, long window);
// First edge, first and last position of the smallest value of 0 or more, last edge.
void get_4index(const int16_t* profile, long count, long q[4]);
// Outline points of one profile: first edge, contact points, last edge.
bool get_outline_data(const int16_t* profile, long count, int16_t top, CMrlArray<long>& points);
// The winning vector's slant: (dy, dx) reduced and cut to five digits, or (1, 0).
Mrl::tagPOINT slant_from_vector(int64_t dx, int64_t dy);
double fold(double degree);

} // namespace Mrl::Ip::frame
