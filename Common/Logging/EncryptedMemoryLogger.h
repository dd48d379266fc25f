#pragma once
// A ring whose record texts are stored, printed and saved enciphered.

#include "BlowFish/BlowFish.h"
#include "Logging/MemoryLogger.h"

namespace QDR::Logging {

class EncryptedMemoryLogger : public MemoryLogger {
public:
    EncryptedMemoryLogger();
    EncryptedMemoryLogger(const EncryptedMemoryLogger& other);

    bool WriteCurrentLogDataToFileWithRange(const char* path, uint32_t first, uint32_t last) override;
    ~EncryptedMemoryLogger() override;
    void PrepareEntryForSubmittal(recordHeader* record) override;
    Util::ByteBuffer GetFormattedBufferFromRecord(const recordHeader* record) override;
    std::unique_ptr<MemoryLogger> GetBlankInstance() override;

    void setEncrypter(const BlowFish::CBlowFish& cipher);
    const BlowFish::CBlowFish& GetEncrypter() const { return m_Encrypter; }

private:
    BlowFish::CBlowFish m_Encrypter;
};

} // namespace QDR::Logging
