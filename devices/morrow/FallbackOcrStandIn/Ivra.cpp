// A stand-in for the outside recognition module "ivra" that the code-line decoder falls back on
// when its own recognition engine is missing. It recognises nothing: what it answers and the
// result it writes come from the script file "ivra.script" beside it, read again on every call,
// and every call is journalled to "ivra.journal" beside it.
//
// Script lines (a '#' starts a comment):
//   result <function> <code>   what a function answers (dic_init_base, dic_term, dic_read_base,
//                              dic_set_rec_code, dic_set_all_rec_code, init, term, recognition)
//   codes <hex> ...            the dictionary's recognisable codes (default: the digits and the
//                              five code-line symbols, 0x2330-0x2339 and 0x2341-0x2345)
//   line                       starts a line of the result
//   char x y w h code:value... a character of the last line, its candidates in order (hex codes)
//   lines|candidates|elements|used <n>
//                              writes n in place of the counted line count, candidate count, the
//                              last line's character count, or the written size
//   size <n>                   writes as if the area held n bytes
// Without an answer of their own, the functions answer success, ivra_term answers 30101 when no
// image is held, ivra_dic_read_base 40000 for a file it cannot open and ivra_recognition 30101
// without an image, 30302 for a rectangle outside it, 31689 with no character in the script and
// 31699 when the result does not fit.

#include "../MrlMocr/source/OcrRecords.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define IVRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kNoImage = 30101;
constexpr int kRectOutside = 30302;
constexpr int kOpenFailed = 40000;
constexpr int kCandidates = 8;

struct Candidate {
    uint16_t code;
    uint16_t value;
};

struct Char {
    int16_t x, y, w, h;
    std::vector<Candidate> candidates;
};

struct Script {
    std::map<std::string, int> results;
    std::vector<uint16_t> codes;
    std::vector<std::vector<Char>> lines;
    std::optional<long long> lineCount, candidateCount, elementCount, used, size;
};

struct State {
    std::mutex mutex;
    bool haveImage = false;
    OCR_ImageInfo image{};
    std::map<int, std::vector<uint16_t>> allowed;  // per dictionary identifier
};

State& S() {
    static State state;
    return state;
}

std::string Folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Folder), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<uint16_t> DefaultCodes() {
    std::vector<uint16_t> codes;
    for (char c = '0'; c <= '9'; ++c) codes.push_back(uint16_t(0x2300 + c));
    for (char c = 'A'; c <= 'E'; ++c) codes.push_back(uint16_t(0x2300 + c));
    return codes;
}

Script ReadScript() {
    Script script;
    script.codes = DefaultCodes();
    std::ifstream in(Folder() + "/ivra.script");
    std::string text;
    while (std::getline(in, text)) {
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream line(text);
        std::string word;
        if (!(line >> word)) continue;
        if (word == "result") {
            std::string function;
            int code = 0;
            if (line >> function >> code) script.results[function] = code;
        } else if (word == "codes") {
            script.codes.clear();
            std::string code;
            while (line >> code) script.codes.push_back(uint16_t(std::strtoul(code.c_str(), nullptr, 16)));
        } else if (word == "line") {
            script.lines.emplace_back();
        } else if (word == "char") {
            Char c{};
            if (!(line >> c.x >> c.y >> c.w >> c.h)) continue;
            std::string candidate;
            while (line >> candidate) {
                const size_t colon = candidate.find(':');
                const uint16_t code = uint16_t(std::strtoul(candidate.substr(0, colon).c_str(), nullptr, 16));
                const uint16_t value =
                    colon == std::string::npos ? 0 : uint16_t(std::strtoul(candidate.c_str() + colon + 1, nullptr, 10));
                c.candidates.push_back({code, value});
            }
            if (script.lines.empty()) script.lines.emplace_back();
            script.lines.back().push_back(c);
        } else {
            long long n = 0;
            if (!(line >> n)) continue;
            if (word == "lines") script.lineCount = n;
            else if (word == "candidates") script.candidateCount = n;
            else if (word == "elements") script.elementCount = n;
            else if (word == "used") script.used = n;
            else if (word == "size") script.size = n;
        }
    }
    return script;
}

void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Journal(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string path = Folder() + "/ivra.journal";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const std::string line = std::string(text) + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

int Answer(const Script& script, const char* function, int otherwise) {
    const auto found = script.results.find(function);
    return found == script.results.end() ? otherwise : found->second;
}

void Put16(uint8_t* at, long long value) {
    const uint16_t v = uint16_t(value);
    at[0] = uint8_t(v & 0xFF);
    at[1] = uint8_t(v >> 8);
}

// Writes the script's result into the buffer; false when it does not fit.
bool WriteResult(const Script& script, uint8_t* buffer, uint64_t size, uint64_t& written) {
    size_t chars = 0;
    for (const auto& line : script.lines) chars += line.size();
    const size_t need = ocrof::kAreaHeader + script.lines.size() * ocrof::kLineRecord +
                        chars * (ocrof::kCharHeader + kCandidates * ocrof::kCandidate);
    written = 0;
    if (need > size) return false;
    std::memset(buffer, 0, need);
    Put16(buffer, 4);
    Put16(buffer + ocrof::kAreaLines, script.lineCount.value_or(static_cast<long long>(script.lines.size())));
    Put16(buffer + ocrof::kAreaCandidates, script.candidateCount.value_or(kCandidates));
    Put16(buffer + 18, 0x0401);
    uint8_t* at = buffer + ocrof::kAreaHeader;
    for (size_t i = 0; i < script.lines.size(); ++i, at += ocrof::kLineRecord) {
        const bool last = i + 1 == script.lines.size();
        Put16(at, last && script.elementCount ? *script.elementCount : static_cast<long long>(script.lines[i].size()));
        at[6] = 1;
    }
    for (const auto& line : script.lines)
        for (const auto& c : line) {
            Put16(at + ocrof::kCharX, c.x);
            Put16(at + ocrof::kCharY, c.y);
            Put16(at + ocrof::kCharWidth, c.w);
            Put16(at + ocrof::kCharHeight, c.h);
            Put16(at + 10, 100);
            Put16(at + 12, 2);
            for (size_t k = 0; k < c.candidates.size() && k < size_t(kCandidates); ++k) {
                Put16(at + ocrof::kCharHeader + k * ocrof::kCandidate, c.candidates[k].code);
                Put16(at + ocrof::kCharHeader + k * ocrof::kCandidate + 2, c.candidates[k].value);
            }
            at += ocrof::kCharHeader + kCandidates * ocrof::kCandidate;
        }
    written = need;
    return true;
}

} // namespace

IVRA_EXPORT int ivra_dic_init_base(int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_init_base %d", dicId);
    return Answer(ReadScript(), "dic_init_base", 0);
}

IVRA_EXPORT int ivra_dic_term(int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_term %d", dicId);
    S().allowed.erase(dicId);
    return Answer(ReadScript(), "dic_term", 0);
}

IVRA_EXPORT int ivra_dic_read_base(const char* path, int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_read_base %s %d", path ? path : "(null)", dicId);
    const Script script = ReadScript();
    struct stat st {};
    const int otherwise = path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 0 : kOpenFailed;
    const int result = Answer(script, "dic_read_base", otherwise);
    if (result == 0) S().allowed[dicId] = script.codes;
    return result;
}

#ifndef IVRA_STANDIN_WITHOUT_DIC_NUM
IVRA_EXPORT int ivra_dic_num(int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_num %d", dicId);
    return static_cast<int>(ReadScript().codes.size());
}
#endif

IVRA_EXPORT int ivra_dic_code(int index, int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_code %d %d", index, dicId);
    const auto codes = ReadScript().codes;
    return index >= 1 && size_t(index) <= codes.size() ? codes[size_t(index) - 1] : 0;
}

IVRA_EXPORT int ivra_dic_set_rec_code(const uint16_t* codes, int count, int dicId) {
    std::lock_guard lock(S().mutex);
    std::string list;
    for (int i = 0; codes != nullptr && i < count; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, " %04x", codes[i]);
        list += code;
    }
    Journal("ivra_dic_set_rec_code %d %d%s", count, dicId, list.c_str());
    const Script script = ReadScript();
    if (codes == nullptr || count <= 0) return Answer(script, "dic_set_rec_code", -1);
    const std::set<uint16_t> known(script.codes.begin(), script.codes.end());
    std::set<uint16_t> chosen;
    for (int i = 0; i < count; ++i)
        if (known.count(codes[i])) chosen.insert(codes[i]);
    S().allowed[dicId].assign(chosen.begin(), chosen.end());
    return Answer(script, "dic_set_rec_code", static_cast<int>(chosen.size()));
}

IVRA_EXPORT int ivra_dic_add_rec_code(uint16_t code, int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_add_rec_code %04x %d", code, dicId);
    return 0;
}

IVRA_EXPORT int ivra_dic_set_all_rec_code(int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_set_all_rec_code %d", dicId);
    const Script script = ReadScript();
    const int result = Answer(script, "dic_set_all_rec_code", 0);
    if (result == 0) S().allowed[dicId] = script.codes;
    return result;
}

IVRA_EXPORT int ivra_dic_delete_rec_code(uint16_t code, int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_delete_rec_code %04x %d", code, dicId);
    return 0;
}

IVRA_EXPORT int ivra_dic_get_rec_code(uint16_t** table, int dicId) {
    std::lock_guard lock(S().mutex);
    Journal("ivra_dic_get_rec_code %d", dicId);
    auto found = S().allowed.find(dicId);
    if (table == nullptr || found == S().allowed.end()) return -1;
    *table = found->second.data();
    return static_cast<int>(found->second.size());
}

IVRA_EXPORT int ivra_init(const OCR_ImageInfo* image) {
    std::lock_guard lock(S().mutex);
    if (image == nullptr) {
        Journal("ivra_init (null)");
        return 30001;
    }
    Journal("ivra_init %d %d %d %d", image->width, image->height, image->row_bytes, image->resolution);
    const int result = Answer(ReadScript(), "init", 0);
    if (result == 0) {
        S().image = *image;
        S().haveImage = true;
    }
    return result;
}

IVRA_EXPORT int ivra_term() {
    std::lock_guard lock(S().mutex);
    Journal("ivra_term");
    const int result = Answer(ReadScript(), "term", S().haveImage ? 0 : kNoImage);
    S().haveImage = false;
    return result;
}

IVRA_EXPORT int ivra_recognition(const OCR_RectInfo* rect, OCR_AreaInfo* area, int direction, uint16_t mode,
                                 void* callback, int dicId) {
    std::lock_guard lock(S().mutex);
    if (rect == nullptr || area == nullptr || area->buffer == nullptr) {
        Journal("ivra_recognition (null)");
        return 40036;
    }
    Journal("ivra_recognition %d %d %d %d mode %u direction %d callback %d dic %d size %llu", rect->origin_x,
            rect->origin_y, rect->rect_w, rect->rect_h, unsigned(mode), direction, callback != nullptr, dicId,
            static_cast<unsigned long long>(area->size));
    const Script script = ReadScript();
    int result = 0;
    if (!S().haveImage) {
        result = kNoImage;
    } else if (rect->origin_x < 0 || rect->origin_y < 0 || rect->rect_w <= 0 || rect->rect_h <= 0 ||
               rect->origin_x + rect->rect_w > S().image.width || rect->origin_y + rect->rect_h > S().image.height) {
        result = kRectOutside;
    } else {
        uint64_t written = 0;
        const uint64_t size = script.size ? uint64_t(*script.size) : area->size;
        const bool fits = WriteResult(script, area->buffer, size < area->size ? size : area->size, written);
        area->used = script.used ? uint64_t(*script.used) : written;
        size_t chars = 0;
        for (const auto& line : script.lines) chars += line.size();
        result = !fits ? IVRA_INCOMPLETE : chars == 0 ? IVRA_NO_CHARACTER : 0;
    }
    return Answer(script, "recognition", result);
}
