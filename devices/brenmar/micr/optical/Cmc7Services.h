#pragma once
// What the optical CMC-7 reader takes from the rest of the library: the in-memory image record, the
// grey tables and the CMC-7 log. The log lines made under the MICR lock are held per thread and sent
// when the outermost entry has released the lock, because the API trace may call the client.
#include "KeldMemImage.h"
#include "MicrLock.h"

#include <cstdint>


namespace brm::micr::cmc7 {

inline const unsigned char* PixelsOf(const KELDMemImage* image) {
    return KeldPixels(image);
}

// Each channel's share of a pixel's grey value, and 1 for the grey values below 128.
const uint8_t* RedToGrayTable();
const uint8_t* GreenToGrayTable();
const uint8_t* BlueToGrayTable();
const uint8_t* GrayOnTable();

// One line of the CMC-7 log: the API trace at trace level 2 and "cmc7ocr.log" when bit value 2 of
// parameter 117 is set.
void Cmc7LogFile(const char* text);
void Cmc7Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line for the stamped API trace (the caller has tested the trace level), and one for the API log.
void HeldTrace(const char* text);
void HeldApiLog(const char* text);

// Holds the MICR lock; the outermost one sends the log lines held meanwhile once it is released.
class Entry {
public:
    Entry();
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

} // namespace brm::micr::cmc7
