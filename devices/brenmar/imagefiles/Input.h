#pragma once
// What the BMP, GIF and PCX codecs share: failing with a codec error, little-endian fields, and the
// reader's input block refilled from the file or memory channel.

#include "BrmCodec.h"

#include <cstddef>
#include <cstdint>

namespace brm::imagefiles {

// Sets the codec's last error and answers -1.
int Fail(int code);

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Positions the input channel and the record's input position at `position`; false when the seek fails.
bool SeekInput(DecompStruct* record, int64_t position);

// Moves the unread bytes to the front of pbInput and reads up to `length` bytes after them, within
// `capacity` bytes of buffer; answers the bytes read (0 at the end of the input).
int Refill(DecompStruct* record, uint32_t length, uint32_t capacity);

// The first read of a decoding: the bytes up to the next 16384-byte boundary of the input.
int FirstRead(DecompStruct* record);

// Frees a buffer field and clears it.
template <typename T> void Release(T*& field);

// Writes through the record's channel; false when fewer bytes went out.
bool WriteAll(CompStruct* record, const uint8_t* data, size_t length);

// Window defaults of the readers: a zero width or height runs to the image's edge.
void DefaultWindow(DecompStruct* record);
bool WindowFits(const DecompStruct* record);

// Frees every buffer a BMP, GIF or PCX decoding holds (the colour map included).
void ReleaseDecoding(DecompStruct* record);
// Releases the decoding, leaves the code (or the last error when 0) in iError and answers -1.
int FailDecoding(DecompStruct* record, int code);
// A reader's exit.
int ExitDecoding(DecompStruct* record);

// Hands window lines to the client; false (error 14 set) when the client refuses them.
bool Display(DecompStruct* record, int lines, uint8_t* pixels);

} // namespace brm::imagefiles

#include <cstdlib>
template <typename T> void brm::imagefiles::Release(T*& field) {
    std::free(field);
    field = nullptr;
}
