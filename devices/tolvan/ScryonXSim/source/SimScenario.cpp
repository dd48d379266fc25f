// Scenarios: an ini text naming the scanners on the bus and the documents in their feeders.

#include "SimScenario.h"

#include "SimCore.h"
#include "TolvanFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace scryonxsim {

namespace {

constexpr size_t kMaxScanners = 32;
constexpr size_t kMaxDocuments = 1000;
constexpr size_t kMaxScenarioBytes = 1 << 20;
constexpr size_t kMaxPathBytes = 4096;

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool Number(const std::string& text, uint64_t maximum, uint64_t* value) {
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

bool HexBytes(const std::string& text, std::vector<uint8_t>* bytes) {
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2 != 0 || digits.size() > 2 * SCRYONXSIM_FLASH_SIZE)
        return false;
    bytes->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[i])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
            return false;
        bytes->push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// "Scanner3" -> 3; "Scanner3.Document12" -> 3 and 12.
bool SectionNumbers(const std::string& name, uint64_t* scanner, uint64_t* document, bool* isDocument) {
    const std::string lower = Lower(name);
    if (lower.rfind("scanner", 0) != 0)
        return false;
    size_t dot = lower.find('.');
    if (!Number(lower.substr(7, dot == std::string::npos ? std::string::npos : dot - 7), 1000, scanner))
        return false;
    *isDocument = dot != std::string::npos;
    if (!*isDocument)
        return true;
    const std::string rest = lower.substr(dot + 1);
    return rest.rfind("document", 0) == 0 && Number(rest.substr(8), 100000, document);
}

bool DocumentFaults(const std::string& text, uint32_t* faults) {
    *faults = 0;
    std::stringstream stream(text);
    std::string word;
    while (std::getline(stream, word, ',')) {
        word = Lower(Trim(word));
        if (word.empty())
            continue;
        if (word == "jam")
            *faults |= SCRYONXSIM_DOC_JAM;
        else if (word == "double-feed")
            *faults |= SCRYONXSIM_DOC_DOUBLE_FEED;
        else if (word == "feed-failure")
            *faults |= SCRYONXSIM_DOC_FEED_FAILURE;
        else if (word == "full-pocket")
            *faults |= SCRYONXSIM_DOC_FULL_POCKET;
        else if (word == "franking")
            *faults |= SCRYONXSIM_DOC_FRANKING_FAILS;
        else if (word == "no-micr")
            *faults |= SCRYONXSIM_DOC_NO_MICR;
        else
            return false;
    }
    return true;
}

} // namespace

bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error) {
    scenario = Scenario{};
    if (text.size() > kMaxScenarioBytes) {
        error = "scenario too large";
        return false;
    }
    std::map<uint64_t, size_t> scanners;                       // number -> index
    std::map<std::pair<uint64_t, uint64_t>, size_t> documents; // (scanner, document) -> index
    enum class Kind { None, Simulator, Scanner, Document, Unknown } kind = Kind::None;
    ScenarioScanner* scanner = nullptr;
    ScenarioDocument* document = nullptr;
    std::stringstream stream(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(stream, line)) {
        ++lineNumber;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("unterminated section");
            const std::string name = Trim(line.substr(1, line.size() - 2));
            uint64_t scannerNumber = 0, documentNumber = 0;
            bool isDocument = false;
            if (Lower(name) == "simulator") {
                kind = Kind::Simulator;
            } else if (SectionNumbers(name, &scannerNumber, &documentNumber, &isDocument)) {
                if (scanners.count(scannerNumber) == 0) {
                    if (scenario.scanners.size() >= kMaxScanners)
                        return fail("too many scanners");
                    scanners[scannerNumber] = scenario.scanners.size();
                    ScenarioScanner added;
                    ScryonXSim_DefaultConfig(&added.config);
                    scenario.scanners.push_back(std::move(added));
                }
                scanner = &scenario.scanners[scanners[scannerNumber]];
                kind = Kind::Scanner;
                if (isDocument) {
                    auto key = std::make_pair(scannerNumber, documentNumber);
                    if (documents.count(key) == 0) {
                        if (scenario.documentCount >= kMaxDocuments)
                            return fail("too many documents");
                        documents[key] = scanner->documents.size();
                        ScenarioDocument added;
                        ScryonXSim_DefaultDocument(&added.document);
                        scanner->documents.push_back(std::move(added));
                        ++scenario.documentCount;
                    }
                    document = &scanner->documents[documents[key]];
                    kind = Kind::Document;
                }
            } else {
                return fail("unknown section " + name);
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("expected key=value");
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        uint64_t number = 0;
        if (kind == Kind::Simulator) {
            if (key == "transferlog")
                scenario.transferLog = value;
            else
                return fail("unknown key " + key);
        } else if (kind == Kind::Scanner) {
            ScryonXSimConfig& config = scanner->config;
            if (key == "model") {
                std::string model = Lower(value);
                if (model == "msx")
                    config.model = SCRYONXSIM_MODEL_MSX;
                else if (model == "plus")
                    config.model = SCRYONXSIM_MODEL_MSX_PLUS;
                else
                    return fail("model is MSX or Plus");
            } else if (key == "serial") {
                if (value.empty() || value.size() > 10)
                    return fail("serial has 1 to 10 characters");
                std::memset(config.serial, 0, sizeof(config.serial));
                std::memcpy(config.serial, value.data(), value.size());
            } else if (key == "packetsize") {
                if (!Number(value, 512, &number) || (number != 64 && number != 512))
                    return fail("packet size is 64 or 512");
                config.packetSize = uint16_t(number);
            } else if (key == "loader") {
                if (!Number(value, 1, &number))
                    return fail("loader is 0 or 1");
                config.loader = int(number);
            } else if (key == "firmwareversion") {
                if (!Number(value, 0xFFFFFFFF, &number))
                    return fail("bad firmware version");
                config.firmwareVersion = uint32_t(number);
            } else if (key == "flashversion") {
                if (!Number(value, 0xFFFF, &number))
                    return fail("bad flash version");
                config.flashVersion = uint16_t(number);
            } else if (key == "printertype") {
                if (!Number(value, 255, &number))
                    return fail("bad printer type");
                config.printerType = uint8_t(number);
            } else if (key.rfind("e2prom", 0) == 0 || key.rfind("flash", 0) == 0) {
                const bool e2prom = key[0] == 'e';
                const size_t size = e2prom ? SCRYONXSIM_E2PROM_SIZE : SCRYONXSIM_FLASH_SIZE;
                std::vector<uint8_t> bytes;
                if (!Number(key.substr(e2prom ? 6 : 5), size, &number) || !HexBytes(value, &bytes) ||
                    bytes.size() > size - number)
                    return fail("bad memory contents");
                (e2prom ? scanner->e2prom : scanner->flash).emplace_back(uint32_t(number), std::move(bytes));
            } else {
                return fail("unknown key " + key);
            }
        } else if (kind == Kind::Document) {
            ScryonXSimDocument& entry = document->document;
            if (key == "count") {
                if (!Number(value, kMaxDocuments, &number) || number == 0 ||
                    scenario.documentCount + number - 1 > kMaxDocuments)
                    return fail("bad document count");
                scenario.documentCount += size_t(number) - document->count;
                document->count = uint32_t(number);
            } else if (key == "lengthmm") {
                if (!Number(value, 2000, &number) || number < 50)
                    return fail("length is 50 to 2000 mm");
                entry.lengthMm = uint32_t(number);
            } else if (key == "heightmm") {
                if (!Number(value, 120, &number) || number < 20)
                    return fail("height is 20 to 120 mm");
                entry.heightMm = uint32_t(number);
            } else if (key == "micr") {
                if (value.size() > 200)
                    return fail("code line too long");
                document->micr = value;
            } else if (key == "font") {
                std::string font = Lower(value);
                if (font == "e13b")
                    entry.micrFont = SCRYONXSIM_FONT_E13B;
                else if (font == "cmc7")
                    entry.micrFont = SCRYONXSIM_FONT_CMC7;
                else
                    return fail("font is E13B or CMC7");
            } else if (key == "seed") {
                if (!Number(value, 0xFFFFFFFF, &number))
                    return fail("bad seed");
                entry.seed = uint32_t(number);
            } else if (key == "noise") {
                if (!Number(value, 2, &number))
                    return fail("noise is 0, 1 or 2");
                entry.micrNoise = int(number);
            } else if (key == "faults") {
                if (!DocumentFaults(value, &entry.faults))
                    return fail("unknown document fault");
            } else if (key == "frontpng" || key == "rearpng") {
                if (value.empty() || value.size() > kMaxPathBytes || value.find('\0') != std::string::npos)
                    return fail("bad page path");
                (key[0] == 'f' ? document->frontPng : document->rearPng) = value;
            } else {
                return fail("unknown key " + key);
            }
        } else {
            return fail("key outside a section");
        }
    }
    return true;
}

int ApplyScenario(const Scenario& scenario, std::string& error) {
    // Every page first, so that a missing one attaches nothing; a page named twice is read once.
    std::map<std::string, std::shared_ptr<const Page>> pages;
    auto resolve = [&](const std::string& path) {
        std::filesystem::path file(path);
        if (file.is_relative() && !scenario.folder.empty())
            file = std::filesystem::path(scenario.folder) / file;
        return file.string();
    };
    for (const ScenarioScanner& entry : scenario.scanners) {
        for (const ScenarioDocument& document : entry.documents) {
            for (const std::string* path : {&document.frontPng, &document.rearPng}) {
                if (path->empty() || pages.count(*path) != 0)
                    continue;
                std::shared_ptr<const Page> page = LoadPage(resolve(*path), error);
                if (page == nullptr)
                    return 0;
                pages[*path] = std::move(page);
            }
        }
    }
    if (!scenario.transferLog.empty() && ScryonXSim_SetTransferLog(scenario.transferLog.c_str()) == 0) {
        error = "transfer log " + scenario.transferLog + " cannot be opened";
        return 0;
    }
    for (const ScenarioScanner& entry : scenario.scanners) {
        ScryonXSimConfig config = entry.config;
        uint32_t device = 0;
        if (ScryonXSim_Attach(&config, &device) == 0) {
            error = "scanner not attached";
            return 0;
        }
        for (const auto& [address, bytes] : entry.e2prom)
            ScryonXSim_WriteE2Prom(device, address, bytes.data(), uint32_t(bytes.size()));
        for (const auto& [offset, bytes] : entry.flash)
            ScryonXSim_WriteFlash(device, offset, bytes.data(), uint32_t(bytes.size()));
        for (const ScenarioDocument& document : entry.documents) {
            ScryonXSimDocument copy = document.document;
            copy.micr = document.micr.empty() ? nullptr : document.micr.c_str();
            const std::shared_ptr<const Page> front =
                document.frontPng.empty() ? nullptr : pages[document.frontPng];
            const std::shared_ptr<const Page> rear = document.rearPng.empty() ? nullptr : pages[document.rearPng];
            for (uint32_t i = 0; i < document.count; ++i) {
                copy.seed = document.document.seed + i;
                AddDocumentWithPages(device, copy, front, rear);
            }
        }
    }
    return 1;
}

} // namespace scryonxsim

using namespace scryonxsim;

extern "C" {

namespace {

int LoadText(const char* text, size_t length, const std::string& folder, char* error, size_t errorSize) {
    std::string message;
    Scenario scenario;
    int result = 0;
    if (text == nullptr) {
        message = "no text";
    } else if (ParseScenario(std::string(text, length), scenario, message)) {
        scenario.folder = folder;
        result = ApplyScenario(scenario, message);
    }
    if (error != nullptr && errorSize > 0) {
        std::strncpy(error, message.c_str(), errorSize - 1);
        error[errorSize - 1] = '\0';
    }
    return result;
}

} // namespace

__attribute__((visibility("default"))) int ScryonXSim_LoadScenarioText(const char* text, size_t length, char* error,
                                                                       size_t errorSize) {
    return LoadText(text, length, std::string(), error, errorSize);
}

__attribute__((visibility("default"))) int ScryonXSim_LoadScenario(const char* path, char* error, size_t errorSize) {
    std::string text;
    const int fd = tolvan::OpenRegularFile(path, O_RDONLY);
    bool read = fd >= 0;
    const bool irregular = fd < 0 && errno == EINVAL && path != nullptr;
    while (read) {
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        text.append(chunk, size_t(got));
    }
    if (fd >= 0)
        ::close(fd);
    if (!read) {
        if (error != nullptr && errorSize > 0)
            std::snprintf(error, errorSize, irregular ? "%s is not a regular file" : "cannot read %s",
                          path != nullptr ? path : "(null)");
        return 0;
    }
    return LoadText(text.data(), text.size(), std::filesystem::path(path).parent_path().string(), error, errorSize);
}

} // extern "C"
