#pragma once
// The first generation's command set: five-byte command blocks on the control channel, image and
// MICR data on bulk pipes, long data in announced blocks. On this platform its wrapper never opens,
// so every operation ends in a pipe failure; the block builders say what the protocol sends.

#include "LqPipes.h"

#include <cstdint>
#include <vector>

namespace brm::lq2xx {

using Bytes = std::vector<uint8_t>;

Bytes InfoBlock();
Bytes MechConfigBlock(char letter);
Bytes MicrBlock(unsigned length);
uint8_t ImageFlags(int flags, int resolution, int sides, int option);
Bytes ImageBlock(unsigned length, int flags, int resolution, int sides, int option);
// The block and up to 100 data bytes.
Bytes Rs232Block(const unsigned char* data, unsigned length);
Bytes CommandBlock(const unsigned char* command);
Bytes ReadDataBlock(unsigned kind);
Bytes DescriptorsDefaultBlock();
// The block and up to 8187 data bytes.
Bytes DataBlock(unsigned kind, const unsigned char* data, unsigned length);
Bytes FastDataBlock(unsigned length);
// The blocks of a fast-mode send, one per piece of at most 4096 bytes.
std::vector<Bytes> FastModeBlocks(unsigned length, unsigned char command, unsigned address);
Bytes RgbProfileBlock(uint8_t operation, int profiles);

} // namespace brm::lq2xx

class Lq2xxCommands {
public:
    explicit Lq2xxCommands(ScannerInterface* pipe) : m_pipe(pipe) {}
    virtual ~Lq2xxCommands();

    int GetInfo(char* buffer, unsigned length);
    int ScannerPermanentMechConfig(int permanent);
    int ReadMicrSamples(unsigned char* buffer, unsigned length, unsigned* received);
    int ReadImage(unsigned char* buffer, unsigned length, unsigned* received, int flags, int resolution,
                  int sides, int option);
    int SendToRs232(unsigned char* data, unsigned length);
    int SendCommand(unsigned char* command);
    int ReadData(unsigned kind, char* buffer, unsigned length, unsigned* received);
    int LoadDescriptorsDefault();
    int SendData(unsigned kind, unsigned char* data, unsigned length);
    int SendDataFast(char* data, unsigned length);
    int SendBufferFastMode(unsigned char* data, unsigned length, unsigned char command, unsigned address);
    int SendDirect(char* data, unsigned length);

    ScannerInterface* m_pipe;

protected:
    int Send(const brm::lq2xx::Bytes& block, ScannerInterface* pipe);
};

class Lq200Commands : public Lq2xxCommands {
public:
    explicit Lq200Commands(ScannerInterface* pipe) : Lq2xxCommands(pipe), m_pipe2(pipe) {}
    ~Lq200Commands() override;
    ScannerInterface* m_pipe2;
};

class Lq205Commands : public Lq2xxCommands {
public:
    explicit Lq205Commands(ScannerInterface* pipe) : Lq2xxCommands(pipe), m_pipe2(pipe) {}
    ~Lq205Commands() override;
    int EraseRGBProfiles(int profiles);
    int EnableRGBProfiles(int profiles);
    int StartRGBProfilesWrite(int profiles);
    int WriteRGBProfilesBlock(unsigned char* data, unsigned length);
    ScannerInterface* m_pipe2;
};
