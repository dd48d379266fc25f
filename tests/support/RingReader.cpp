#include "RingReader.h"

#include "Logging/LogCipherKeys.h"
#include "Logging/Utility.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace pellix::test {

using namespace QDR::Logging;

namespace {

bool SegmentExists(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

QDR::BlowFish::CBlowFish UtilityCipher() {
    LogCipherKeys::Key key = LogCipherKeys::UtilityKey();
    return QDR::BlowFish::CBlowFish(key.data(), key.size());
}

} // namespace

struct RingReader::Impl {
    Kind kind;
    CoreSharedLogger plain;
    UtilitySharedLogger utility;
    bool open = false;

    explicit Impl(Kind k) : kind(k) {}

    template <class Shared> bool OpenExisting(Shared& shared, const std::string& name) {
        // Geometry 0 x 0: an existing ring keeps its own; a missing one is not created here.
        if (SegmentExists("Global\\" + name))
            return shared.Open(name.c_str(), 0, 0, GlobalSegment);
        if (SegmentExists(name))
            return shared.Open(name.c_str(), 0, 0, LocalSegment);
        return false;
    }

    std::string Print() {
        std::ostringstream out;
        if (!open)
            return std::string();
        // A reader keeps writers out while it prints, so no line comes out half written.
        if (kind == Kind::Plain) {
            ReadLock hold = plain.m_MemoryLogger.GetAReadLock();
            plain.m_MemoryLogger.OutputLoggingToStream(out);
            return out.str();
        }
        {
            ReadLock hold = utility.m_MemoryLogger.GetAReadLock();
            utility.m_MemoryLogger.OutputLoggingToStream(out);
        }
        QDR::BlowFish::CBlowFish cipher = UtilityCipher();
        return DecipherFrames(out.str(), cipher);
    }
};

RingReader::RingReader(const std::string& name, Kind kind) : m_Impl(new Impl(kind)) {
    if (kind == Kind::Plain) {
        m_Impl->open = m_Impl->OpenExisting(m_Impl->plain, name);
    } else {
        m_Impl->utility.m_MemoryLogger.setEncrypter(UtilityCipher());
        m_Impl->open = m_Impl->OpenExisting(m_Impl->utility, name);
    }
}

RingReader::~RingReader() { delete m_Impl; }

bool RingReader::IsOpen() const { return m_Impl->open; }

std::string RingReader::Text() const { return m_Impl->Print(); }

std::vector<std::string> RingReader::Lines() const { return SplitLines(Text()); }

std::string RingReader::FindLine(const std::string& part) const {
    for (const std::string& line : Lines()) {
        if (line.find(part) != std::string::npos)
            return line;
    }
    return std::string();
}

size_t RingReader::CountLines(const std::string& part) const {
    size_t count = 0;
    for (const std::string& line : Lines())
        count += line.find(part) != std::string::npos;
    return count;
}

std::string DecipherFrames(const std::string& frames, QDR::BlowFish::CBlowFish& cipher) {
    std::string text;
    size_t pos = 0;
    while (pos + 2 <= frames.size()) {
        size_t length = uint8_t(frames[pos]) | size_t(uint8_t(frames[pos + 1])) << 8;
        if (pos + 2 + length + 1 > frames.size() || frames[pos + 2 + length] != '\n')
            break;
        QDR::Util::ByteBuffer block(reinterpret_cast<const uint8_t*>(frames.data() + pos + 2), length);
        if (!QDR::BlowFish::BlowfishDecrypt(cipher, block))
            break;
        const char* line = reinterpret_cast<const char*>(block.GetAddress());
        text.append(line, strnlen(line, block.GetSize()));
        pos += 2 + length + 1;
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace pellix::test
