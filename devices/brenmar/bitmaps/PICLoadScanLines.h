#pragma once
// The first scanner generation's scan lines to a packed bitmap, held in the bitmap base itself.

#include "DibVRK.h"
#include "ScanLines.h"

namespace brm {

class CPICLoadScanLines : public CPICScanLines, public CDibVRK {
public:
    static constexpr int kForward = 0x400;
    static constexpr int kSwapPairs = 0x100;
    static constexpr unsigned kDumpHeader = 44;

    CPICLoadScanLines() = default;
    ~CPICLoadScanLines() override = default;

    int CreateDIB(int orientation, int first, int last);
    int r16g() { return Write(0, true); }
    int f16g() { return Write(0, false); }
    int ur16g() { return Write(1, true); }
    int uf16g() { return Write(1, false); }
    int r256g() { return Write(0, true); }
    int f256g() { return Write(0, false); }
    int ur256g() { return Write(1, true); }
    int uf256g() { return Write(1, false); }
    int r2g() { return 0; }
    int f2g() { return 0; }
    int ur2g() { return 0; }
    int uf2g() { return 0; }
    int fr2g(int) { return 0; }
    int ufr2g(int) { return 0; }
    int fr16g(int) { return 0; }
    int ufr16g(int) { return 0; }
    int fr256g(int) { return 0; }
    int ufr256g(int) { return 0; }

    int SaveScanLines(char* path);
    int ReadScanLinesParms(char* path);
    int ReadScanLinesData(char* path, unsigned char* buffer);
    int SaveFileBMP(char* path);

private:
    int Write(int orientation, bool forward);
    // 1 when the window [first, last] lies in lines that fit their stride.
    bool WindowFits() const;

    int m_first = 0;
    int m_last = 0;
};

} // namespace brm
