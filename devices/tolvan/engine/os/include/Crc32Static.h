#pragma once
// The standard 32-bit CRC of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial register
// all ones, final complement) of strings, buffers and files.

class CCrc32Static {
public:
    CCrc32Static() = default;
    virtual ~CCrc32Static() = default;

    // One step on the register: (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
    static void CalcCrc32(unsigned char byte, unsigned int& crc);
    // Each sets crc to the CRC and answers 1, or 0 with crc 0xFFFFFFFF.
    static int StringCrc32(const char* text, unsigned int& crc);
    static int BufferCrc32(const unsigned char* buffer, unsigned int length, unsigned int& crc);
    static int FileCrc32(const char* path, unsigned int& crc);
    static int GetFileSizeQW(int fd, unsigned long long& size);

    static const unsigned int s_arrdwCrc32Table[256];
};
