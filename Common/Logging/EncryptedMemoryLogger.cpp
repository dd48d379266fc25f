#include "Logging/EncryptedMemoryLogger.h"

#include "ImageProcessing/ByteOrder.h"
#include "Logging/LogCipherKeys.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace QDR::Logging {

namespace {

// The frame and the stored record carry their cipher length in 16 bits.
constexpr size_t MaxCipherBytes = 0xFFF8;
constexpr char DecipherErrorText[] = "Error: encrypting string.";

BlowFish::CBlowFish DefaultCipher() {
    LogCipherKeys::Key key = LogCipherKeys::RingKey();
    return BlowFish::CBlowFish(key.data(), key.size(), BlowFish::SBlock());
}

using ImageProcessing::LoadLE16;
using ImageProcessing::StoreLE16;

// Room for cipher bytes in a text area: (recordLength - 2) rounded down to whole blocks.
size_t CipherRoom(uint32_t recordLength) {
    if (recordLength < 10)
        return 0;
    return std::min<size_t>((size_t(recordLength) - 2) / 8 * 8, MaxCipherBytes);
}

} // namespace

EncryptedMemoryLogger::EncryptedMemoryLogger() : m_Encrypter(DefaultCipher()) {}

EncryptedMemoryLogger::EncryptedMemoryLogger(const EncryptedMemoryLogger& other)
    : MemoryLogger(other), m_Encrypter(other.m_Encrypter) {}

EncryptedMemoryLogger::~EncryptedMemoryLogger() = default;

void EncryptedMemoryLogger::setEncrypter(const BlowFish::CBlowFish& cipher) { m_Encrypter = cipher; }

bool EncryptedMemoryLogger::WriteCurrentLogDataToFileWithRange(const char* path, uint32_t first, uint32_t last) {
    // Frames are bytes: written as they are.
    return WriteRangeToFile(path, first, last);
}

void EncryptedMemoryLogger::PrepareEntryForSubmittal(recordHeader* record) {
    uint32_t length = GetRecordLength();
    uint8_t* text = reinterpret_cast<uint8_t*>(record) + sizeof(recordHeader);
    size_t room = CipherRoom(length);
    if (room == 0) {
        // Too short for one block: the record keeps its header and no text.
        std::memset(text, 0, length);
        return;
    }
    size_t textLength = strnlen(reinterpret_cast<const char*>(text), length);
    size_t plain = textLength + 1 < room ? textLength + 1 : room;
    size_t cipher = (plain + 7) / 8 * 8;
    // Shift the text behind the length field, end it with a NUL, pad the block with zeros.
    std::memmove(text + 2, text, plain - 1);
    std::memset(text + 2 + plain - 1, 0, length - 2 - (plain - 1));
    m_Encrypter.Encrypt(text + 2, cipher, BlowFish::ECB);
    StoreLE16(text, uint16_t(cipher));
}

Util::ByteBuffer EncryptedMemoryLogger::GetFormattedBufferFromRecord(const recordHeader* record) {
    uint32_t length = GetRecordLength();
    const uint8_t* text = reinterpret_cast<const uint8_t*>(record) + sizeof(recordHeader);
    std::string plain;
    // A ring too short for one cipher block keeps no text at all.
    if (CipherRoom(length) != 0) {
        size_t stored = std::min<size_t>(LoadLE16(text), size_t(length) - 2);
        // An empty or broken cipher (a corrupt or half-written slot) cannot be deciphered.
        Util::ByteBuffer cipher(text + 2, stored);
        if (BlowFish::BlowfishDecrypt(m_Encrypter, cipher)) {
            const char* start = reinterpret_cast<const char*>(cipher.GetAddress());
            plain.assign(start, strnlen(start, std::min<size_t>(cipher.GetSize(), length - 1)));
        } else {
            plain = DecipherErrorText;
        }
    }
    recordHeader header;
    std::memcpy(&header, record, sizeof header);
    std::string line = FormatRecordLine(header, plain);
    if (line.size() + 1 > MaxCipherBytes) {
        line.resize(MaxCipherBytes - 2);
        line += '\n';
    }
    line += '\0';
    Util::ByteBuffer cipher(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    BlowFish::BlowfishEncrypt(m_Encrypter, cipher);

    Util::ByteBuffer frame;
    frame.Reserve(cipher.GetSize() + 3);
    uint8_t size[2];
    StoreLE16(size, uint16_t(cipher.GetSize()));
    frame.Append(size, 2);
    frame.Append(cipher.GetAddress(), cipher.GetSize());
    const uint8_t lineFeed = '\n';
    frame.Append(&lineFeed, 1);
    return frame;
}

std::unique_ptr<MemoryLogger> EncryptedMemoryLogger::GetBlankInstance() {
    auto blank = std::make_unique<EncryptedMemoryLogger>();
    // Snapshots print with this ring's key, also when it was installed by setEncrypter.
    blank->setEncrypter(m_Encrypter);
    return blank;
}

} // namespace QDR::Logging
