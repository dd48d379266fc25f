#pragma once
// The SX engine's error codes and their texts, the device state texts, the decoding of the sorter
// error word, and the checksum of link messages. Pure functions: any thread, no state.

namespace SXEngine {

// Any SX error code: 256-285 API, 286-339 device, 340-374 USB; anything else "Invalid Error Code".
// Each writes its text cut to size - 1 characters and terminated; 0 only for a null buffer, and a
// size of 0 or less writes nothing and answers 1.
int utilsErrCodeToString(unsigned long code, char* buffer, int size);
int apiErrCodeToString(unsigned long code, char* buffer, int size);
int deviceErrCodeToString(unsigned long code, char* buffer, int size);
int usbErrCodeToString(unsigned long code, char* buffer, int size);
int deviceStateCodeToString(unsigned int state, char* buffer, int size);
// The sorter error word as one line: class (bits 31-24), peripheral (23-16), code (15-8) and the
// jam point (7-0) of transport errors.
int sorterErrCodeToString(unsigned int sorterError, char* buffer, int size);

const char* PeripheralStr(unsigned int peripheral);
const char* CommErrorStr(unsigned int code);
const char* PeripheralErrStr(unsigned int code);
const char* TransportErrStr(unsigned int code);

// CRC-16/X-25 of the first length bytes (0 for a length of 0).
unsigned short UC_CRC16(const unsigned char* data, unsigned short length);

} // namespace SXEngine
