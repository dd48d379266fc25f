// First-generation command blocks and the operations that send them.

#include "Lq2xxCommands.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>

namespace brm::lq2xx {

namespace {
void Put(Bytes& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}
} // namespace

Bytes InfoBlock() {
    return {0x08, 0x01, 0, 0, 0};
}

Bytes MechConfigBlock(char letter) {
    return {0x14, uint8_t(letter), 0, 0, 0};
}

Bytes MicrBlock(unsigned length) {
    Bytes b{0x0C};
    Put(b, length, 4);
    return b;
}

uint8_t ImageFlags(int flags, int resolution, int sides, int option) {
    uint8_t f = uint8_t(flags);
    if (sides == 0)
        f |= 0x04;
    else if (sides == 1)
        f |= 0x08;
    else if (sides == 2 || sides == 3)
        f |= 0x0C;
    if (resolution == 200)
        f |= 0x10;
    if (option != 0)
        f |= 0x80;
    return f;
}

Bytes ImageBlock(unsigned length, int flags, int resolution, int sides, int option) {
    Bytes b{0x0B, ImageFlags(flags, resolution, sides, option)};
    Put(b, length, 3);
    return b;
}

namespace {
Bytes CountedBlock(uint8_t kind, const unsigned char* data, unsigned length, unsigned limit) {
    const unsigned n = data != nullptr ? std::min(length, limit) : 0;
    Bytes b{0x09, kind, 0};
    Put(b, n, 2);
    b.insert(b.end(), data, data + n);
    return b;
}
} // namespace

Bytes Rs232Block(const unsigned char* data, unsigned length) {
    return CountedBlock('a', data, length, 100);
}

Bytes CommandBlock(const unsigned char* command) {
    const uint8_t code = command[0];
    switch (code) {
    case 1:
        return {0x0F, 0x01, uint8_t(command[1] != 0), 0, 0};
    case 2:
    case 3:
        return {0x0F, code, 0, 0, 0};
    case 4:
        return {0x0F, 0x04, uint8_t(command[1] != 0), command[2], 0};
    default:
        return {0x0F, 0, 0, 0, 0};
    }
}

Bytes ReadDataBlock(unsigned kind) {
    return {0x08, uint8_t(kind), 0, 0, 0};
}

Bytes DescriptorsDefaultBlock() {
    return {0x15, 0, 0, 0, 0};
}

Bytes DataBlock(unsigned kind, const unsigned char* data, unsigned length) {
    return CountedBlock(uint8_t(kind), data, length, 8187);
}

Bytes FastDataBlock(unsigned length) {
    Bytes b{0x0E};
    Put(b, length, 4);
    return b;
}

std::vector<Bytes> FastModeBlocks(unsigned length, unsigned char command, unsigned address) {
    std::vector<Bytes> blocks;
    unsigned running = address;
    // The piece of at most 4096 bytes is the last: no data is one empty piece.
    unsigned done = 0;
    do {
        const unsigned piece = std::min(4096u, length - done);
        Bytes b{command};
        Put(b, address == 0 ? piece : running, 4);
        blocks.push_back(b);
        running += piece;
        done += piece;
    } while (done < length);
    return blocks;
}

Bytes RgbProfileBlock(uint8_t operation, int profiles) {
    return {0x06, operation, uint8_t(profiles), 0, 0};
}

} // namespace brm::lq2xx

namespace l2 = brm::lq2xx;

Lq2xxCommands::~Lq2xxCommands() = default;
Lq200Commands::~Lq200Commands() = default;
Lq205Commands::~Lq205Commands() = default;

int Lq2xxCommands::Send(const l2::Bytes& block, ScannerInterface* pipe) {
    l2::Bytes copy = block;
    return pipe->TxCtlPipe(reinterpret_cast<char*>(copy.data()), unsigned(copy.size()));
}

int Lq2xxCommands::GetInfo(char* buffer, unsigned length) {
    l2::Bytes block = l2::InfoBlock();
    char area[256] = {};
    unsigned received = 0;
    const int ok = m_pipe->RxCtlPipe(reinterpret_cast<char*>(block.data()), unsigned(block.size()), area,
                                     sizeof area, &received);
    if (buffer != nullptr)
        std::memset(buffer, 0, length);
    if (!ok || received == 0)
        return 0;
    if (buffer != nullptr && received > 4)
        std::memcpy(buffer, area + 4, std::min(received - 4, length));
    return 1;
}

int Lq2xxCommands::ScannerPermanentMechConfig(int permanent) {
    if (!Send(l2::MechConfigBlock(permanent ? 'V' : 'Z'), m_pipe))
        return 0;
    return permanent ? Send(l2::MechConfigBlock('U'), m_pipe) : 1;
}

int Lq2xxCommands::ReadMicrSamples(unsigned char* buffer, unsigned length, unsigned* received) {
    if (!Send(l2::MicrBlock(length), m_pipe))
        return 0;
    unsigned got = 0;
    if (!m_pipe->RxBulkPipe(reinterpret_cast<char*>(buffer), length, &got))
        return 0;
    got = std::min(got, length);
    for (unsigned i = 0; i + 1 < got; i += 2) {
        const uint16_t sample = uint16_t(buffer[i] << 8 | buffer[i + 1]);
        std::memcpy(buffer + i, &sample, 2);
    }
    if (received != nullptr)
        *received = got;
    return 1;
}

int Lq2xxCommands::ReadImage(unsigned char* buffer, unsigned length, unsigned* received, int flags,
                             int resolution, int sides, int option) {
    if (!Send(l2::ImageBlock(length, flags, resolution, sides, option), m_pipe))
        return 0;
    return m_pipe->RxBulkPipe(reinterpret_cast<char*>(buffer), length, received);
}

int Lq2xxCommands::SendToRs232(unsigned char* data, unsigned length) {
    if (length == 0)
        return 1;
    return Send(l2::Rs232Block(data, length), m_pipe);
}

int Lq2xxCommands::SendCommand(unsigned char* command) {
    return command != nullptr ? Send(l2::CommandBlock(command), m_pipe) : 0;
}

int Lq2xxCommands::ReadData(unsigned kind, char* buffer, unsigned length, unsigned* received) {
    l2::Bytes block = l2::ReadDataBlock(kind);
    unsigned got = 0;
    const int ok = m_pipe->RxCtlPipe(reinterpret_cast<char*>(block.data()), unsigned(block.size()), buffer,
                                     length, &got);
    if (received != nullptr)
        *received = got;
    return ok && got > 0 ? 1 : 0;
}

int Lq2xxCommands::LoadDescriptorsDefault() {
    return Send(l2::DescriptorsDefaultBlock(), m_pipe);
}

int Lq2xxCommands::SendData(unsigned kind, unsigned char* data, unsigned length) {
    return Send(l2::DataBlock(kind, data, length), m_pipe);
}

int Lq2xxCommands::SendDataFast(char* data, unsigned length) {
    if (!Send(l2::FastDataBlock(length), m_pipe))
        return 0;
    brm::SleepMs(50);
    unsigned moved = 0;
    return m_pipe->TxBulkPipe(data, length, &moved);
}

int Lq2xxCommands::SendBufferFastMode(unsigned char* data, unsigned length, unsigned char command,
                                      unsigned address) {
    unsigned done = 0;
    for (const l2::Bytes& block : l2::FastModeBlocks(length, command, address)) {
        const unsigned piece = std::min(4096u, length - done);
        if (!Send(block, m_pipe))
            return 0;
        brm::SleepMs(50);
        unsigned moved = 0;
        if (!m_pipe->TxBulkPipe(reinterpret_cast<char*>(data + done), piece, &moved))
            return 0;
        brm::SleepMs(100);
        done += piece;
    }
    return 1;
}

int Lq2xxCommands::SendDirect(char* data, unsigned length) {
    return m_pipe->TxCtlPipe(data, length);
}

int Lq205Commands::EraseRGBProfiles(int profiles) {
    return Send(l2::RgbProfileBlock(1, profiles), m_pipe2);
}
int Lq205Commands::EnableRGBProfiles(int profiles) {
    return Send(l2::RgbProfileBlock(2, profiles), m_pipe2);
}
int Lq205Commands::StartRGBProfilesWrite(int profiles) {
    return Send(l2::RgbProfileBlock(0, profiles), m_pipe2);
}
int Lq205Commands::WriteRGBProfilesBlock(unsigned char* data, unsigned length) {
    return SendBufferFastMode(data, length, 7, 0);
}
