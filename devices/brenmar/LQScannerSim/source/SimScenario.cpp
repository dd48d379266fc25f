// The scenario reader: "[board]" sections (board, firmware, pid, did, product, vendor,
// manufacturer, model, release, serial, variant, param, configurations, eeprom) and "[fault]" sections
// (board: the board section's number from 1, kind, request, index, endpoint, skip, count, bytes) and
// "[document]" sections (board as for faults, font, codeline, alternate, length, height, fault,
// reversed, upside-down, noise, seed, signal).
// Lines starting with ';' or '#' are comments. Numbers are decimal or 0x hexadecimal.

#include "SimScenario.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace lqsim {

namespace {

constexpr size_t kMaxBoards = 16;
constexpr size_t kMaxFaults = 64;
constexpr size_t kMaxDocuments = 1000;
constexpr size_t kMaxText = 1 << 20;

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool Number(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    *value = v;
    return true;
}

bool Text(const std::string& value, char* to, size_t size) {
    if (value.size() >= size)
        return false;
    std::memset(to, 0, size);
    std::memcpy(to, value.data(), value.size());
    return true;
}

bool Named(const std::string& value, std::initializer_list<const char*> names, int* index) {
    int i = 0;
    for (const char* name : names) {
        if (strcasecmp(value.c_str(), name) == 0) {
            *index = i;
            return true;
        }
        ++i;
    }
    return false;
}

bool BoardKey(LQScannerSimConfig& c, const std::string& key, const std::string& value) {
    unsigned long n = 0;
    if (key == "board") {
        static const char* names[] = {"RE240", "VU30", "23x", "0D"};
        for (int i = 0; i < 4; ++i)
            if (strcasecmp(value.c_str(), names[i]) == 0) {
                LQScannerSimConfig fresh;
                LQScannerSim_DefaultConfig(i, &fresh);
                fresh.firmware = c.firmware;
                c = fresh;
                return true;
            }
        return false;
    }
    if (key == "firmware")
        return Number(value, 1, &n) && ((c.firmware = int(n)), true);
    if (key == "pid")
        return Number(value, 0xFF, &n) && ((c.pid = uint8_t(n)), true);
    if (key == "did")
        return Number(value, 0xFF, &n) && ((c.did = uint8_t(n)), true);
    if (key == "product")
        return Number(value, 0xFFFF, &n) && ((c.productId = uint16_t(n)), true);
    if (key == "vendor")
        return Number(value, 0xFFFF, &n) && ((c.vendorId = uint16_t(n)), true);
    if (key == "param")
        return Number(value, 0xFFFF, &n) && ((c.param = uint16_t(n)), true);
    if (key == "configurations")
        return Number(value, 1, &n) && ((c.configurations = uint8_t(n)), true);
    if (key == "eeprom") {
        int erased = 0;
        return Named(value, {"factory", "erased"}, &erased) && ((c.erased = uint8_t(erased)), true);
    }
    if (key == "manufacturer")
        return Text(value, c.manufacturer, sizeof c.manufacturer);
    if (key == "model")
        return Text(value, c.model, sizeof c.model);
    if (key == "release")
        return Text(value, c.release, sizeof c.release);
    if (key == "serial")
        return Text(value, c.serial, sizeof c.serial);
    if (key == "variant")
        return Text(value, c.variant, sizeof c.variant);
    return false;
}

bool FaultKey(ScenarioFault& f, const std::string& key, const std::string& value) {
    unsigned long n = 0;
    if (key == "board")
        return Number(value, kMaxBoards, &n) && n >= 1 && ((f.board = n - 1), true);
    if (key == "kind") {
        static const char* names[] = {"stall", "error", "short", "timeout", "eeprom-lost"};
        for (int i = 0; i < 5; ++i)
            if (strcasecmp(value.c_str(), names[i]) == 0) {
                f.fault.kind = LQSCANNERSIM_FAULT_STALL + i;
                return true;
            }
        return false;
    }
    if (key == "request")
        return Number(value, 0xFF, &n) && ((f.fault.request = uint8_t(n)), (f.fault.bulk = 0), true);
    if (key == "endpoint")
        return Number(value, 0xFF, &n) && ((f.fault.endpoint = uint8_t(n)), (f.fault.bulk = 1), true);
    if (key == "index") {
        if (value == "any")
            return (f.fault.index = -1), true;
        return Number(value, 0xFFFF, &n) && ((f.fault.index = int(n)), true);
    }
    if (key == "skip")
        return Number(value, 0xFFFFFFFFul, &n) && ((f.fault.skip = uint32_t(n)), true);
    if (key == "count")
        return Number(value, 0xFFFFFFFFul, &n) && ((f.fault.count = uint32_t(n)), true);
    if (key == "bytes")
        return Number(value, 0xFFFFFFFFul, &n) && ((f.fault.bytes = uint32_t(n)), true);
    return false;
}

bool DocumentKey(ScenarioDocument& d, const std::string& key, const std::string& value) {
    unsigned long n = 0;
    LQScannerSimDocument& doc = d.document;
    if (key == "board")
        return Number(value, kMaxBoards, &n) && n >= 1 && ((d.board = n - 1), true);
    if (key == "font")
        return Named(value, {"E13B", "CMC7"}, &doc.font);
    if (key == "fault")
        return Named(value, {"none", "jam", "double-feed", "franker"}, &doc.fault);
    if (key == "noise")
        return Named(value, {"clean", "moderate", "heavy"}, &doc.noise);
    if (key == "codeline")
        return Text(value, doc.codeline, sizeof doc.codeline);
    if (key == "alternate")
        return Text(value, doc.alternate, sizeof doc.alternate);
    if (key == "length")
        return Number(value, 3000, &n) && n >= 500 && ((doc.length = uint16_t(n)), true);
    if (key == "height")
        return Number(value, 1090, &n) && n >= 500 && ((doc.height = uint16_t(n)), true);
    if (key == "reversed")
        return Number(value, 1, &n) && ((doc.reversed = int(n)), true);
    if (key == "upside-down")
        return Number(value, 1, &n) && ((doc.upsideDown = uint16_t(n)), true);
    if (key == "seed")
        return Number(value, 0xFFFFFFFFul, &n) && ((doc.seed = uint32_t(n)), true);
    if (key == "signal")
        return Number(value, 400, &n) && n >= 20 && ((doc.signal = uint16_t(n)), true);
    return false;
}

} // namespace

bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error) {
    *scenario = Scenario{};
    auto fail = [error](size_t line, const char* reason) {
        if (error != nullptr)
            *error = "line " + std::to_string(line) + ": " + reason;
        return false;
    };
    if (text.size() > kMaxText)
        return fail(0, "scenario too large");
    enum { None, InBoard, InFault, InDocument } section = None;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line == "[board]") {
                if (scenario->boards.size() >= kMaxBoards)
                    return fail(lineNumber, "too many boards");
                LQScannerSimConfig c;
                LQScannerSim_DefaultConfig(LQSCANNERSIM_BOARD_RE240, &c);
                scenario->boards.push_back(c);
                section = InBoard;
            } else if (line == "[fault]") {
                if (scenario->faults.size() >= kMaxFaults)
                    return fail(lineNumber, "too many faults");
                ScenarioFault f{};
                f.board = scenario->boards.empty() ? 0 : scenario->boards.size() - 1;
                f.fault.kind = LQSCANNERSIM_FAULT_STALL;
                f.fault.index = -1;
                scenario->faults.push_back(f);
                section = InFault;
            } else if (line == "[document]") {
                if (scenario->documents.size() >= kMaxDocuments)
                    return fail(lineNumber, "too many documents");
                ScenarioDocument d{};
                d.board = scenario->boards.empty() ? 0 : scenario->boards.size() - 1;
                LQScannerSim_DefaultDocument(&d.document);
                scenario->documents.push_back(d);
                section = InDocument;
            } else {
                return fail(lineNumber, "unknown section");
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || section == None)
            return fail(lineNumber, "a key outside a section or without '='");
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        const bool ok = section == InBoard   ? BoardKey(scenario->boards.back(), key, value)
                        : section == InFault ? FaultKey(scenario->faults.back(), key, value)
                                             : DocumentKey(scenario->documents.back(), key, value);
        if (!ok)
            return fail(lineNumber, "unknown key or bad value");
    }
    for (const ScenarioFault& f : scenario->faults)
        if (f.board >= scenario->boards.size())
            return fail(0, "a fault names no board");
    for (const ScenarioDocument& d : scenario->documents)
        if (d.board >= scenario->boards.size())
            return fail(0, "a document names no board");
    return true;
}

} // namespace lqsim
