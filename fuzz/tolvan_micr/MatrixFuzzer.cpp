// Arbitrary text through the matrix parser, then the operations on what it made.

#include "CMatrix.h"
#include "cmn.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (cmnDisableLog(), true);
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    CMatrix m;
    m = text.c_str();
    if (m.m_rows * m.m_cols > CMatrix::kCapacity)
        __builtin_trap();
    CMatrix t = m.T();
    CMatrix product = m * t;
    CMatrix sum = m + m;
    CMatrix mean = m.Mean();
    m(0, 0);
    m(m.m_rows, 0);
    // Cofactor expansion grows with the factorial of the order: small matrices only.
    if (m.m_rows <= 6 && m.m_cols <= 6) {
        m.Det();
        CMatrix inverse = m ^ -1;
        CMatrix covariance = Cov(&m);
    }
    return 0;
}
