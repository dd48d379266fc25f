// Local forms of the grey tables and the CMC-7 log, and the deferred delivery of its lines.
#include "Cmc7Services.h"

#include "KeldState.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "Trace.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace brm::micr::cmc7 {

namespace {

// The luminance weights 0.299, 0.587 and 0.114 in thousandths; the three largest entries sum to 255.
std::array<uint8_t, 256> Share(int weight) {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = uint8_t((v * weight + 500) / 1000);
    return table;
}

thread_local int tDepth = 0;
// Held lines; true for a line that goes to the stamped trace.
thread_local std::vector<std::pair<bool, std::string>> tHeld;

void AppendToFile(const char* text) {
    const int fd = brm::CreateOwnerOnlyFile("cmc7ocr.log", brm::OwnerOnlyMode::Append);
    if (fd < 0)
        return;
    std::string line(text, strnlen(text, brm::kApiLogLineLimit));
    line += '\n';
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

} // namespace

const uint8_t* RedToGrayTable() {
    static const auto table = Share(299);
    return table.data();
}

const uint8_t* GreenToGrayTable() {
    static const auto table = Share(587);
    return table.data();
}

const uint8_t* BlueToGrayTable() {
    static const auto table = Share(114);
    return table.data();
}

const uint8_t* GrayOnTable() {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 128; ++v)
            t[size_t(v)] = 1;
        return t;
    }();
    return table.data();
}

void Cmc7LogFile(const char* text) {
    if (text == nullptr)
        return;
    if (brm::uiDelayLQ200.load(std::memory_order_relaxed) >= 2) {
        if (tDepth > 0)
            tHeld.emplace_back(false, text);
        else
            brm::HexLogFile(text);
    }
    if (brm::KELDGetParam(117) & 2)
        AppendToFile(text);
}

void Cmc7Logf(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Cmc7LogFile(text);
}

void HeldTrace(const char* text) {
    if (tDepth > 0)
        tHeld.emplace_back(true, text);
    else
        brm::HexPrintTicks(text);
}

void HeldApiLog(const char* text) {
    if (tDepth > 0)
        tHeld.emplace_back(false, text);
    else
        brm::HexLogFile(text);
}

Entry::Entry() {
    MicrLock().lock();
    ++tDepth;
}

Entry::~Entry() {
    std::vector<std::pair<bool, std::string>> lines;
    if (--tDepth == 0)
        lines.swap(tHeld);
    MicrLock().unlock();
    for (const auto& [stamped, line] : lines) {
        if (stamped)
            brm::HexPrintTicks(line.c_str());
        else
            brm::HexLogFile(line.c_str());
    }
}

} // namespace brm::micr::cmc7
