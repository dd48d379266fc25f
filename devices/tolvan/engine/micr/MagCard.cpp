#include "MagCard.h"

#include "cmn.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {
namespace {

constexpr int kStreamBytes = 512;
constexpr int kUsedBytes = 266;
constexpr int kRegionBytes = 88;
constexpr int kRegionBits = kRegionBytes * 8;
constexpr int kResultSize = 229;
constexpr int kLongestTrackText = 108;

struct Region {
    int firstByte;
    int bits;
    int offset;
    int mostCharacters;
    int forwardStart;
    int reverseStart;
    int textSize;
};

const Region kRegions[3] = {
    {2, 7, 0x20, 79, 81, 69, 80},
    {90, 5, 0x30, 40, 26, 11, 41},
    {178, 5, 0x30, 107, 26, 11, 108},
};
constexpr int kReverseEnd = 31;

int DataMask(const Region& r) {
    return (1 << (r.bits - 1)) - 1;
}

int OnesIn(int value) {
    return __builtin_popcount(unsigned(value));
}

// Bit n of the stream, counted from the most significant bit of byte 0.
int Bit(const unsigned char* stream, int n) {
    return (stream[n / 8] >> (7 - n % 8)) & 1;
}

char EndSentinel(const Region&) {
    return '?';
}

char StartSentinel(const Region& r) {
    return r.bits == 7 ? '%' : ';';
}

bool IsRegion(int region) {
    return region >= 0 && region <= 2;
}

// The reading from the end sentinel at `bitOffset` towards the start sentinel, into `text`; the
// result code, with `text` reversed to run from start to end sentinel on success.
int ReadFromEnd(const unsigned char* bytes, const Region& r, int checkCharacter, int bitOffset, char* text) {
    const int mask = DataMask(r);
    int length = 0;
    text[length++] = EndSentinel(r);
    int check = EndSentinel(r) - r.offset;
    int position = bitOffset + r.bits;
    int result = 0;
    bool done = false;
    while (!done && position + r.bits <= kRegionBits && length < r.mostCharacters) {
        int parity = Bit(bytes, position);
        int data = 0;
        for (int k = 1; k < r.bits; ++k)
            data = data << 1 | Bit(bytes, position + k);
        position += r.bits;
        if ((OnesIn(data) + parity) % 2 != 1) {
            result = 2;
            break;
        }
        check ^= data;
        char c = char(data + r.offset);
        text[length++] = c;
        if (c == StartSentinel(r)) {
            // The check character arrives as the others: parity first, then the data bits high to low.
            result = (checkCharacter & mask) == (check & mask) ? 0 : 3;
            done = true;
        }
    }
    text[length] = '\0';
    if (result == 0)
        cmnStrRev(text);
    return result;
}

// The check character of a backwards track: the bits before its end sentinel in the first byte.
int CheckBefore(const unsigned char* bytes, int bitOffset) {
    int before = bitOffset < 8 ? bitOffset : 8;
    return before > 0 ? bytes[0] >> (8 - before) : 0;
}

} // namespace

MagCard::MagCard() {
    m_BitStream = static_cast<unsigned char*>(cmnMalloc(kStreamBytes));
    m_Track1 = static_cast<char*>(cmnMalloc(kRegions[0].textSize));
    m_Track2 = static_cast<char*>(cmnMalloc(kRegions[1].textSize));
    m_Track3 = static_cast<char*>(cmnMalloc(kRegions[2].textSize));
    m_Result = static_cast<char*>(cmnMalloc(kResultSize));
    ResetBuffers();
}

MagCard::~MagCard() {
    cmnLog(__FILE__, __LINE__, MESS, "~MagCard enter");
    cmnFree(m_BitStream);
    cmnFree(m_Track1);
    cmnFree(m_Track2);
    cmnFree(m_Track3);
    cmnFree(m_Result);
    cmnLog(__FILE__, __LINE__, MESS, "~MagCard exit");
}

void MagCard::ResetBuffers() {
    if (m_BitStream)
        memset(m_BitStream, 0, kStreamBytes);
    for (int r = 0; r < 3; ++r)
        if (TrackText(r))
            memset(TrackText(r), 0, size_t(kRegions[r].textSize));
    if (m_Result)
        memset(m_Result, 0, kResultSize);
}

char* MagCard::TrackText(int region) {
    return region == 0 ? m_Track1 : region == 1 ? m_Track2 : region == 2 ? m_Track3 : nullptr;
}

const char* MagCard::Track(int region) const {
    return const_cast<MagCard*>(this)->TrackText(region);
}

int MagCard::SetBitStream(const unsigned char* bytes, int length) {
    ResetBuffers();
    if (!m_BitStream || !m_Track1 || !m_Track2 || !m_Track3 || !m_Result || bytes == nullptr)
        return 1;
    if (length < kUsedBytes || length > kStreamBytes)
        return 5;
    memcpy(m_BitStream, bytes, size_t(length));
    return DecodeBitstream();
}

int MagCard::DecodeBitstream() {
    for (int r = 0; r < 3; ++r) {
        int result = DecodeTrack(r);
        if (result != 0)
            return result;
    }
    snprintf(m_Result, kResultSize - 1, "%s%s%s", m_Track1, m_Track2, m_Track3);
    return 0;
}

int MagCard::DecodeTrack(int region) {
    if (region < 0 || region > 2 || !m_BitStream || !TrackText(region))
        return 1;
    if (IsEmptyTrack(region))
        return 0;
    if (TestSSFirst(region))
        return DecodeTrackFromSSFirst(region);
    int lastByte = 0, bitOffset = 0;
    if (TestSSLast(region, &lastByte, &bitOffset))
        return DecodeTrackFromSSLast(region, lastByte, bitOffset);
    return 4;
}

bool MagCard::IsEmptyTrack(int region) const {
    if (!IsRegion(region) || !m_BitStream)
        return false;
    const unsigned char* bytes = m_BitStream + kRegions[region].firstByte;
    for (int i = 0; i < kRegionBytes; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool MagCard::TestSSFirst(int region) const {
    if (!IsRegion(region) || !m_BitStream)
        return false;
    const Region& r = kRegions[region];
    const unsigned char* bytes = m_BitStream + r.firstByte;
    int first = 0, following = 0;
    for (int i = 0; i < r.bits; ++i) {
        first = first << 1 | Bit(bytes, i);
        following = following << 1 | Bit(bytes, r.bits + i);
    }
    return first == r.forwardStart && following != kReverseEnd;
}

int MagCard::DecodeTrackFromSSFirst(int region) {
    if (!IsRegion(region) || !m_BitStream || !TrackText(region))
        return 1;
    const Region& r = kRegions[region];
    const unsigned char* bytes = m_BitStream + r.firstByte;
    char* text = TrackText(region);
    const int mask = DataMask(r);
    int length = 0;
    text[length++] = StartSentinel(r);
    int check = (StartSentinel(r) - r.offset) & mask;
    int consumed = r.bits;
    bool endSeen = false;
    int result = 0;
    while (consumed + r.bits <= kRegionBits && length < r.mostCharacters) {
        int data = 0, parity = 0;
        for (int k = 0; k < r.bits; ++k) {
            int bit = Bit(bytes, consumed + k);
            if (k < r.bits - 1)
                data |= bit << k;
            else
                parity = bit;
        }
        consumed += r.bits;
        if (endSeen) {
            result = data == check ? 0 : 3;
            break;
        }
        if ((OnesIn(data) + parity) % 2 != 1) {
            result = 2;
            break;
        }
        check ^= data;
        char c = char(data + r.offset);
        text[length++] = c;
        if (c == EndSentinel(r))
            endSeen = true;
    }
    text[length] = '\0';
    return result;
}

bool MagCard::TestSSLast(int region, int* lastByte, int* bitOffset) const {
    if (!IsRegion(region) || !m_BitStream)
        return false;
    const Region& r = kRegions[region];
    const unsigned char* bytes = m_BitStream + r.firstByte;
    if (bytes[0] == 0)
        return false;
    int last = kRegionBytes - 1;
    while (last >= 0 && bytes[last] == 0)
        --last;
    if (last < 0)
        return false;
    unsigned int window = (last > 0 ? unsigned(bytes[last - 1]) << 8 : 0u) | bytes[last];
    const unsigned int mask = (1u << r.bits) - 1;
    for (int shift = 0; shift <= 16 - r.bits; ++shift) {
        if ((window & mask) == unsigned(r.reverseStart)) {
            if (lastByte)
                *lastByte = last;
            if (bitOffset)
                *bitOffset = shift;
            return true;
        }
        if (window & 1)
            return false;
        window >>= 1;
    }
    return false;
}

int MagCard::DecodeTrackFromSSLast(int region, int lastByte, int bitOffset) {
    if (!IsRegion(region) || !m_BitStream || !TrackText(region))
        return 1;
    const Region& r = kRegions[region];
    // Only a place that TestSSLast can give: a byte of the region and a shift within its window.
    if (lastByte < 0 || lastByte >= kRegionBytes || bitOffset < 0 || bitOffset > 16 - r.bits ||
        lastByte * 8 + 7 - bitOffset < 0)
        return 1;
    const unsigned char* bytes = m_BitStream + r.firstByte;
    char* text = TrackText(region);
    const int mask = DataMask(r);
    int length = 0;
    // Stream position of the start sentinel's first bit as the card holds it; reading runs back.
    int position = lastByte * 8 + 7 - bitOffset;
    int budget = (lastByte + 1) * 8;
    int check = 0;
    bool endSeen = false;
    int result = 0;
    while (length < r.mostCharacters && position >= 0 && budget > 0) {
        int data = 0, parity = 0, read = 0;
        const int checkByte = position / 8;
        for (int k = 0; k < r.bits && position >= 0 && budget > 0; ++k) {
            if (endSeen && position / 8 != checkByte)
                break;
            int bit = Bit(bytes, position--);
            --budget;
            ++read;
            if (k < r.bits - 1)
                data |= bit << k;
            else
                parity = bit;
        }
        if (endSeen) {
            // Only the check character's bits within the byte where it starts are compared.
            int compared = (read < r.bits - 1 ? (1 << read) - 1 : mask);
            result = (data & compared) == (check & compared) ? 0 : 3;
            break;
        }
        if (read < r.bits)
            break;
        if ((OnesIn(data) + parity) % 2 != 1) {
            result = 2;
            break;
        }
        check ^= data;
        char c = char(data + r.offset);
        text[length++] = c;
        if (c == EndSentinel(r))
            endSeen = true;
    }
    text[length] = '\0';
    return result;
}

bool MagCard::TestES(int region, int* checkCharacter, int* bitOffset) const {
    if (!IsRegion(region) || !m_BitStream)
        return false;
    const Region& r = kRegions[region];
    const unsigned char* bytes = m_BitStream + r.firstByte;
    const unsigned int mask = (1u << r.bits) - 1;
    unsigned int window = unsigned(bytes[0]) << 8 | bytes[1];
    int low = -1, high = -1;
    for (int shift = 0; shift <= 16 - r.bits; ++shift) {
        if (((window >> shift) & mask) == unsigned(kReverseEnd)) {
            if (low < 0)
                low = shift;
            high = shift;
        } else if (low >= 0) {
            break;
        }
    }
    // A run of ones longer than the sentinel matches at consecutive places: a check character that
    // ends in a one, or a next character that begins with one. The sentinel is at the place from
    // which the track reads through to its start sentinel with no second end sentinel; at the
    // earliest when none does.
    int found = -1;
    char text[kLongestTrackText];
    for (int shift = high; low >= 0 && shift >= low; --shift) {
        const int offset = 16 - r.bits - shift;
        if (found < 0)
            found = offset;
        if (ReadFromEnd(bytes, r, CheckBefore(bytes, offset), offset, text) == 0 &&
            strchr(text, EndSentinel(r)) == strrchr(text, EndSentinel(r))) {
            found = offset;
            break;
        }
    }
    if (found < 0)
        return false;
    if (bitOffset)
        *bitOffset = found;
    if (checkCharacter)
        *checkCharacter = CheckBefore(bytes, found);
    int last = kRegionBytes - 1;
    while (last >= 0 && bytes[last] == 0)
        --last;
    if (last < 0)
        return false;
    unsigned int tail = (last > 0 ? unsigned(bytes[last - 1]) << 8 : 0u) | bytes[last];
    for (int shift = 0; shift <= 16 - r.bits; ++shift)
        if (((tail >> shift) & mask) == unsigned(r.reverseStart))
            return true;
    return false;
}

int MagCard::DecodeTrackFromES(int region, int checkCharacter, int bitOffset) {
    if (!IsRegion(region) || !m_BitStream || !TrackText(region))
        return 1;
    const Region& r = kRegions[region];
    if (bitOffset < 0 || bitOffset > 16 - r.bits)
        return 1;
    return ReadFromEnd(m_BitStream + r.firstByte, r, checkCharacter, bitOffset, TrackText(region));
}

int MagCard::GetResult(char* destination, int capacity) const {
    if (m_Result == nullptr)
        return 1;
    int length = int(strlen(m_Result));
    if (destination == nullptr || capacity < length + 1)
        return 6;
    memcpy(destination, m_Result, size_t(length) + 1);
    return 0;
}

} // namespace SXEngine
