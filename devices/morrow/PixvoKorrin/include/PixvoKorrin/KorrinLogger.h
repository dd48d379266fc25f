#pragma once
// Text dumps of the chain's parameter records and image dumps, into the shared debug log.
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo::MRT4 {

class PIXVO_API KorrinLogger {
public:
    KorrinLogger();
    ~KorrinLogger();
    static void createLogger(const char* path);
    static void writeADJUSTINFO(const tagADJUSTINFO* info);
    static void writeFILTERSIMPLEXINFO(const tagFILTERSIMPLEXINFO* info);
    static void writeFILTERDUPLEXINFO(const tagFILTERDUPLEXINFO* info);
    static void writeIMAGEINFO(const Mrl::tagIMAGEINFO* info);
    static void writeNORMALFILTERINFO(const Mrl::Pixvo::tagNORMALFILTERINFO* info);
    static void writeSPECIALFILTERINFO(const tagSPECIALFILTERINFO* info);
    static void writeMrl(const Mrl::Pixvo::CImg& image, const char* prefix);
};

} // namespace Mrl::Pixvo::MRT4
