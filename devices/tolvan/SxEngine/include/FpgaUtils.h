#pragma once
// One 128 KiB flash image of a Scryon X Plus in memory, with the layout of its parameter block, and
// the RAM compensation tables built from its flash tables.

namespace SXEngine {

class CFpgaUtils {
public:
    static constexpr unsigned int kFlashSize = 0x20000;
    static constexpr unsigned int kFpgaRegionSize = 0x1C000;
    static constexpr unsigned int kBaudOffset = 0x1D289;
    static constexpr unsigned int kPrinterTypeOffset = 0x1D28B;
    static constexpr unsigned int kGainLutOffset = 0x1D28C;
    static constexpr unsigned int kGainLutSize = 64;
    static constexpr unsigned int kMicrGainOffset = 0x1D2CC;
    static constexpr unsigned int kLedPwmOffset = 0x1D2CD;
    static constexpr unsigned int kMotorsModeOffset = 0x1D2D5;
    static constexpr unsigned int kFlashTablesOffset = 0x1D2D6;
    static constexpr unsigned int kTableSize = 963;
    static constexpr unsigned int kFlashTables = 12;
    static constexpr unsigned int kTableValues = 1284; // 321 groups of four
    static constexpr unsigned int kVersionOffset = 0x1FFFA;
    static constexpr unsigned int kCrcOffset = 0x1FFFC;
    static constexpr unsigned int kParamsSize = 0x1FFFA - 0x1D289; // 11633
    static constexpr unsigned int kRamTables = 8;
    static constexpr unsigned int kRamTablesSize = kRamTables * kTableSize + kGainLutSize; // 7768

    explicit CFpgaUtils(const unsigned char* image = nullptr);
    virtual ~CFpgaUtils();
    CFpgaUtils(const CFpgaUtils&) = delete;
    CFpgaUtils& operator=(const CFpgaUtils&) = delete;

    // Index of the first byte that differs from image, or -1.
    int Compare(const unsigned char* image, unsigned int length) const;
    int LoadFlashBufferFromFile(const char* path);
    int LoadFlashFromBuffer(const unsigned char* image, unsigned int length);
    int LoadParamsFromBuffer(const unsigned char* image);

    unsigned char* GetFlashBufferPtr() { return m_pFlash; }
    unsigned char* GetRamCompTablesPtr() { return m_pRamTables; }
    unsigned char* GetFlashCompTablesPtr() { return m_pFlashCompTables; }

    // The word as stored read little-endian: callers swap it for the version number.
    unsigned short GetVersion(const unsigned char* image = nullptr) const;
    unsigned int GetCRC32(const unsigned char* image, bool compute) const;
    unsigned int SetCRC32(unsigned char* image = nullptr);

    unsigned char GetMICRGain(const unsigned char* image = nullptr) const;
    int SetMICRGain(unsigned char gain);
    int GetCisLedsPWM(unsigned int side, unsigned char* destination, unsigned int length,
                      const unsigned char* image = nullptr) const;
    int LoadCISLedsPWMFromBuffer(unsigned int side, const unsigned char* source, unsigned int length);
    unsigned char GetMotorsDrivingMode(const unsigned char* image = nullptr) const;
    int SetMotorsDrivingMode(unsigned char mode);
    int SetPrinterType(unsigned char type, unsigned char* image = nullptr);
    int SetCompGainLUT(const unsigned char* source, unsigned int length, unsigned char* image = nullptr);

    unsigned char* GetFlashCompTablePtr(unsigned int id, unsigned char* image = nullptr);
    unsigned char* GetRamCompTablePtr(unsigned int id, unsigned char* tables = nullptr);

    // Packs count 6-bit values, one a source byte, into flash table id.
    int FormatCompensation(unsigned int id, const unsigned char* values, unsigned int count, unsigned char* image,
                           unsigned int bitsPerValue);
    static unsigned int GetFlashTableIDFromSequenceColorID(unsigned int side, unsigned int colour);
    int CreateRamTablesFromtSequenceID(unsigned int side, unsigned int sequence, unsigned int colour1,
                                       unsigned int colour2, unsigned int colour3, void* unused1 = nullptr,
                                       void* unused2 = nullptr);

    unsigned int ConvertGainToFPGAGain(double gain) const;
    double ConvertFPGAGainToGain(unsigned int code) const;

private:
    const unsigned char* image(const unsigned char* given) const { return given ? given : m_pFlash; }
    unsigned char* image(unsigned char* given) { return given ? given : m_pFlash; }

    unsigned char* m_pFlash;
    unsigned char* m_pRamTables;
    unsigned short* m_pBaudRate;
    unsigned char* m_pPrinterType;
    unsigned char* m_pGainLut;
    unsigned char* m_pFlashCompTables;
};

} // namespace SXEngine
