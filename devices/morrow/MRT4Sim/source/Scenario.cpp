// The scenario file of the simulated MR-T4: one setting or fault a line, '#' starts a comment.
//
//   protocol <0|1>            bDeviceProtocol (0 first protocol, else second)
//   vendor <id> / product <id> descriptor ids (decimal or 0x hex)
//   kernel-driver <0|1>        a kernel driver holds interface 0
//   raw <0|1|2>                raw mode: calibration scans, documents as 12-bit packed rows (1)
//                              or as one JPEG stream a side (2)
//   fault <kind> <stage> <opcode|any> [skip] [count] [value]
//   document <E13B|CMC7> <code line> [length] [height] [jam|double-feed]   (tenths of a millimetre)
//   backing <dark|bright>      raw mode: the plate behind the sheet (dark by default)
//   skew <degrees>             raw mode: the documents that follow turned by this much about their
//                              centre (-10 to 10, + clockwise; 0 until set)
// ';' starts a comment as '#' does, except on a document line.

#include "MRT4Sim.h"

#include "CheckedFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Number(const std::string& word, long low, long high, long* out) {
    if (word.empty() || word.size() > 12)
        return false;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 0);
    if (*end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

int Kind(const std::string& word) {
    static const struct {
        const char* name;
        int kind;
    } kinds[] = {{"stall", MRT4SIM_FAULT_STALL},           {"timeout", MRT4SIM_FAULT_TIMEOUT},
                 {"short", MRT4SIM_FAULT_SHORT},           {"status", MRT4SIM_FAULT_STATUS},
                 {"error-bit", MRT4SIM_FAULT_ERROR_BIT},   {"claim", MRT4SIM_FAULT_CLAIM},
                 {"off-bus", MRT4SIM_FAULT_OFF_BUS},       {"jam", MRT4SIM_FAULT_JAM},
                 {"double-feed", MRT4SIM_FAULT_DOUBLE_FEED}, {"cover-open", MRT4SIM_FAULT_COVER_OPEN},
                 {"no-cartridge", MRT4SIM_FAULT_NO_CARTRIDGE}};
    for (const auto& k : kinds)
        if (word == k.name)
            return k.kind;
    return 0;
}

int Stage(const std::string& word) {
    static const char* const stages[] = {"command", "first-status", "data", "final-status", "claim"};
    for (int i = 0; i < 5; ++i)
        if (word == stages[i])
            return i;
    return -1;
}

bool Degrees(const std::string& word, double* out) {
    if (word.empty() || word.size() > 12)
        return false;
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (*end != '\0' || !(value >= -10.0 && value <= 10.0))
        return false;
    *out = value;
    return true;
}

// The largest scenario file read.
constexpr uint64_t kScenarioLimit = 1u << 20;

thread_local std::string t_refusal;
void KeepRefusal(const char* line) { t_refusal = line; }

} // namespace

// The text of a scenario file: a pipe, a device or a file above 1 MiB is refused at once, the reason
// in *error ("ERROR: file <path> refused: ...").
int MRT4SimReadScenarioFile(const char* path, std::string* text, std::string* error) {
    if (path == nullptr) {
        *error = "no scenario file";
        return -1;
    }
    brm::SetRefusalSink(&KeepRefusal);
    t_refusal.clear();
    switch (brm::ReadRegularFile(path, kScenarioLimit, *text)) {
    case brm::FileState::Opened:
        return 0;
    case brm::FileState::Refused:
        *error = t_refusal.empty() ? std::string("ERROR: file ") + path + " refused" : t_refusal;
        return -1;
    case brm::FileState::Missing:
        break;
    }
    *error = std::string("cannot open ") + path;
    return -1;
}

int MRT4SimReadScenario(const std::string& text, MRT4SimConfig* config, std::vector<MRT4SimFault>* faults,
                        std::vector<MRT4SimDocument>* documents, std::string* error) {
    MRT4Sim_DefaultConfig(config);
    faults->clear();
    documents->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    int skew = 0; // hundredths of a degree, for the documents that follow
    auto fail = [&](const char* what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return -1;
    };
    while (std::getline(lines, line)) {
        ++number;
        // E-13B's amount symbol is ';': on a document line only '#' starts a comment.
        const bool document = line.compare(0, 8, "document") == 0;
        if (const size_t hash = line.find_first_of(document ? "#" : "#;"); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word && w.size() < 8)
            w.push_back(word);
        if (w.empty())
            continue;
        long v = 0;
        if (w[0] == "protocol" && w.size() == 2 && Number(w[1], 0, 255, &v))
            config->protocol = uint8_t(v);
        else if (w[0] == "vendor" && w.size() == 2 && Number(w[1], 1, 0xFFFF, &v))
            config->vendorId = uint16_t(v);
        else if (w[0] == "product" && w.size() == 2 && Number(w[1], 1, 0xFFFF, &v))
            config->productId = uint16_t(v);
        else if (w[0] == "kernel-driver" && w.size() == 2 && Number(w[1], 0, 1, &v))
            config->kernelDriver = uint8_t(v);
        else if (w[0] == "raw" && w.size() == 2 && Number(w[1], 0, 2, &v))
            config->raw = uint8_t(v);
        else if (w[0] == "backing" && w.size() == 2 && (w[1] == "dark" || w[1] == "bright"))
            config->backing = w[1] == "bright" ? 1 : 0;
        else if (w[0] == "skew" && w.size() == 2) {
            double degrees = 0;
            if (!Degrees(w[1], &degrees))
                return fail("bad skew");
            skew = int(std::lround(degrees * 100));
        }
        else if (w[0] == "fault" && w.size() >= 4 && w.size() <= 7) {
            MRT4SimFault f{};
            f.kind = Kind(w[1]);
            f.stage = Stage(w[2]);
            if (f.kind == 0)
                return fail("unknown fault kind");
            if (f.stage < 0)
                return fail("unknown stage");
            if (w[3] == "any")
                f.opcode = -1;
            else if (Number(w[3], 0, 255, &v))
                f.opcode = int(v);
            else
                return fail("bad opcode");
            long skip = 0, count = 1, value = 0;
            if ((w.size() > 4 && !Number(w[4], 0, 1000000, &skip)) || (w.size() > 5 && !Number(w[5], 1, 1000000, &count)) ||
                (w.size() > 6 && !Number(w[6], -1000000, 1000000, &value)))
                return fail("bad number");
            f.skip = int(skip);
            f.count = int(count);
            f.value = int(value);
            if (faults->size() >= 1024)
                return fail("too many faults");
            faults->push_back(f);
        } else if (w[0] == "document" && w.size() >= 3 && w.size() <= 6) {
            MRT4SimDocument doc{};
            if (w[1] == "E13B")
                doc.font = 0;
            else if (w[1] == "CMC7")
                doc.font = 1;
            else
                return fail("unknown font");
            if (w[2].size() >= sizeof doc.codeLine)
                return fail("code line too long");
            std::memcpy(doc.codeLine, w[2].data(), w[2].size());
            long length = 0, height = 0;
            if ((w.size() > 3 && !Number(w[3], 500, 3000, &length)) || (w.size() > 4 && !Number(w[4], 300, 1500, &height)))
                return fail("bad document size");
            doc.lengthTenthMm = int(length);
            doc.heightTenthMm = int(height);
            doc.skewHundredths = skew;
            if (w.size() > 5) {
                if (w[5] == "jam")
                    doc.fault = MRT4SIM_FAULT_JAM;
                else if (w[5] == "double-feed")
                    doc.fault = MRT4SIM_FAULT_DOUBLE_FEED;
                else
                    return fail("unknown document fault");
            }
            if (documents->size() >= 10000)
                return fail("too many documents");
            documents->push_back(doc);
        } else
            return fail("unknown line");
    }
    return 0;
}
