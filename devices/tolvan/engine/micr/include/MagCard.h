#pragma once
// Decoding of a magnetic-stripe card's raw bit stream into the texts of its three tracks (ISO/IEC
// 7811 character sets, odd parity, longitudinal check), for cards swiped in either direction.

namespace SXEngine {

class MagCard {
public:
    MagCard();
    virtual ~MagCard();
    MagCard(const MagCard&) = delete;
    MagCard& operator=(const MagCard&) = delete;

    void ResetBuffers();
    // 0 decoded; 1 a buffer missing; 2 parity error; 3 check-character error; 4 no start sentinel;
    // 5 a stream shorter than 266 or longer than 512 bytes.
    int SetBitStream(const unsigned char* bytes, int length);
    int DecodeBitstream();
    int DecodeTrack(int region);
    bool IsEmptyTrack(int region) const;
    bool TestSSFirst(int region) const;
    int DecodeTrackFromSSFirst(int region);
    bool TestSSLast(int region, int* lastByte, int* bitOffset) const;
    int DecodeTrackFromSSLast(int region, int lastByte, int bitOffset);
    bool TestES(int region, int* checkCharacter, int* bitOffset) const;
    int DecodeTrackFromES(int region, int checkCharacter, int bitOffset);
    // 0 with the text copied; 1 no result buffer; 6 no destination or too small a capacity.
    int GetResult(char* destination, int capacity) const;

    const char* Track(int region) const;
    const char* Result() const { return m_Result; }

private:
    char* TrackText(int region);

    unsigned char* m_BitStream;
    char* m_Track1;
    char* m_Track2;
    char* m_Track3;
    char* m_Result;
};

} // namespace SXEngine
