// The special-document list: its coded form in the user ini file, the coder, and the access to the
// loaded entries. The code keeps the list out of plain view; it is no protection.
#include "Special.h"

#include "SpecialTables.h"
#include "Trace.h"
#include "WinServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace brm::special {

namespace {

constexpr const char* kSection = "BRMSCAN EXCEPTION";
constexpr int kDefaultAccessNumber = 7319;
constexpr int kChunkKeys = 3000;
constexpr int kChunkRead = 80;
constexpr int kPlainBuffer = 307200;

std::mutex gListMutex;
std::vector<SpecialDocumentEntry> pstBRMScanException;

int AccessNumber() {
    const char* text = std::getenv(kAccessNumberVariable);
    if (text != nullptr && std::strlen(text) == 4) {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return kDefaultAccessNumber;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }
    return kDefaultAccessNumber;
}

int NaturalNumber(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '<')
        return 62;
    if (c == '>')
        return 63;
    return -1;
}

std::string Key(int record, const char* name) { return std::to_string(record) + name; }

// The numeric keys of a record, in the order of the list text.
const char* const kNumberKeys[10] = {"Threshold",       "Min",      "Options", "Contrast",  "SecondThreshold",
                                     "SecondContrast", "LeftEdge", "TopEdge", "RightEdge", "BottomEdge"};
const int kNumberDefaults[10] = {1, 0, 0, 600, 0, 0, 0, 0, 0, 0};

void ApplyRules(SpecialDocumentEntry& e, int field) {
    switch (field) {
    case 0:
        if (e.threshold < 1 || e.threshold > 3)
            e.threshold = 1;
        break;
    case 1:
        if (e.minimum < 0 || e.minimum > 255)
            e.minimum = 0;
        break;
    case 3:
        if (e.threshold == 1 ? (e.contrast < 200 || e.contrast > 1024) : (e.contrast < 2 || e.contrast > 13))
            e.contrast = e.threshold == 1 ? 600 : 10;
        break;
    case 5:
        if (e.secondThreshold < 0 || e.secondThreshold > 2 || e.threshold == 3 ||
            (e.secondThreshold == 1 && (e.secondContrast < 200 || e.secondContrast > 900)) ||
            (e.secondThreshold == 2 && (e.secondContrast < 2 || e.secondContrast > 13)))
            e.secondThreshold = 0;
        break;
    default: break;
    }
}

int32_t* NumberField(SpecialDocumentEntry& e, int field) {
    int32_t* fields[10] = {&e.threshold,       &e.minimum,  &e.options, &e.contrast,  &e.secondThreshold,
                           &e.secondContrast, &e.leftEdge, &e.topEdge, &e.rightEdge, &e.bottomEdge};
    return fields[field];
}

} // namespace

int EncodeData(const char* plain, char* code, int length, int capacity) {
    uint64_t a = 0;
    int n = 0, p = 0, m = 0;
    while (p < length) {
        const int s = p;
        for (int k = 0; k < 32 && Codes[k][0] != 0; ++k) {
            const size_t len = strnlen(Codes[k], sizeof Codes[k]);
            if (size_t(length - p) < len || std::memcmp(plain + p, Codes[k], len) != 0)
                continue;
            p += static_cast<int>(len);
            a = a * 32 + uint64_t(Values[k]);
            n += 5;
            while (n >= 6) {
                n -= 6;
                if (m < capacity)
                    code[m++] = Character[a >> n];
                a &= uint64_t(MASK[n]);
            }
        }
        if (p == s)
            ++p;
    }
    return m;
}

int DecodeData(const char* code, char* plain, int length, int capacity) {
    uint64_t a = 0;
    int n = 0, v = 0, m = 0;
    for (int i = 0; i < length; ++i) {
        const int natural = NaturalNumber(code[i]);
        if (natural >= 0)
            v = natural;
        const int six = DeCharacters[v];
        a = a * 64 + uint64_t(six);
        n += 6;
        while (n >= 6) {
            n -= 5;
            const uint64_t c = a >> n;
            a &= uint64_t(MASK[n]);
            const char* token = Codes[DeValues[c & 31]];
            const size_t len = strnlen(token, 10);
            if (m + int(len) > capacity)
                return m;
            std::memcpy(plain + m, token, len);
            m += static_cast<int>(len);
        }
    }
    return m;
}

namespace {

// A pattern the list cannot hold matches nothing: no code line holds "=".
constexpr char kMatchesNothing[] = "=========";

int LoadCoded(const char* path) {
    // The file read once: every chunk comes from the same text, and a read that finds no memory
    // finds no chunks rather than a part of them.
    const win::ProfileFile file(path);
    auto chunk = [&](int k) {
        char buffer[kChunkRead + 1] = {};
        file.GetString(kSection, Key(k, "Encrypt").c_str(), "", buffer, sizeof buffer);
        return std::string(buffer);
    };
    std::string code = chunk(1);
    if (code.empty()) {
        Trace(1, "No Encrypted Records");
        return 0;
    }
    for (int k = 2; k <= kChunkKeys; ++k) {
        const std::string next = chunk(k);
        if (next.empty())
            break;
        code += next;
    }
    // Room for every token the code can give (five bits each, at most nine characters), so that a
    // long list is not cut.
    const size_t room = std::max(size_t(kPlainBuffer), code.size() * 6 / 5 * 9 + 16);
    std::string plain(room, '\0');
    plain.resize(size_t(DecodeData(code.data(), plain.data(), int(code.size()), int(room))));
    if (plain.size() <= 10)
        return 0;
    // The lines of the text, the first one holding the count.
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < plain.size();) {
        const size_t end = plain.find('\n', at);
        lines.emplace_back(plain.data() + at, (end == std::string::npos ? plain.size() : end) - at);
        at = end == std::string::npos ? plain.size() : end + 1;
    }
    int count = lines[0].size() > 6 ? std::atoi(std::string(lines[0].substr(6)).c_str()) : 0;
    if (count < 1)
        count = 0;
    if (count > kMaxEntries)
        count = kMaxEntries;
    Trace(1, "Reading %d Encrypted Special Documents from %s", count, path);
    std::vector<SpecialDocumentEntry> list;
    try {
        list.assign(size_t(count), SpecialDocumentEntry{});
    } catch (const std::bad_alloc&) {
        ClearSpecialDocuments();
        return count;
    }
    // A record whose routing the text does not hold matches nothing.
    for (SpecialDocumentEntry& e : list)
        std::memcpy(e.routing, kMatchesNothing, sizeof kMatchesNothing);
    size_t line = 1;
    for (int n = 1; n <= count && line < lines.size(); ++n) {
        SpecialDocumentEntry& e = list[size_t(n - 1)];
        auto take = [&](const char* name, auto store) {
            if (line >= lines.size())
                return;
            const std::string key = Key(n, name);
            const std::string_view text = lines[line];
            if (text.size() < key.size() || text.compare(0, key.size(), key) != 0)
                return;
            store(text.size() > key.size() ? text.substr(key.size() + 1) : std::string_view());
            ++line;
        };
        auto code16 = [](char* out) {
            return [out](std::string_view value) {
                if (value.size() < 16) {
                    std::memcpy(out, value.data(), value.size());
                    out[value.size()] = 0;
                } else {
                    std::memcpy(out, kMatchesNothing, sizeof kMatchesNothing);
                }
            };
        };
        take("Routing", [&](std::string_view value) {
            // A routing the encoder dropped whole (no token held its characters) matches nothing.
            if (value.empty())
                std::memcpy(e.routing, kMatchesNothing, sizeof kMatchesNothing);
            else
                code16(e.routing)(value);
        });
        take("Account", code16(e.account));
        for (int f = 0; f < 10; ++f) {
            take(kNumberKeys[f], [&](std::string_view value) {
                *NumberField(e, f) = std::atoi(std::string(value.substr(0, 20)).c_str());
            });
            ApplyRules(e, f);
        }
    }
    std::lock_guard<std::mutex> lock(gListMutex);
    pstBRMScanException = std::move(list);
    return count;
}

} // namespace

int UnEncryptSpecialDocuments(const char* path) {
    if (path == nullptr)
        return 0;
    try {
        return LoadCoded(path);
    } catch (const std::bad_alloc&) {
        // The work texts failed: the list stays and the plain keys are read.
        return 0;
    }
}

std::vector<SpecialDocumentEntry> SpecialDocuments() {
    std::lock_guard<std::mutex> lock(gListMutex);
    return pstBRMScanException;
}

void SetSpecialDocuments(std::vector<SpecialDocumentEntry> list) {
    if (list.size() > size_t(kMaxEntries))
        list.resize(size_t(kMaxEntries));
    std::lock_guard<std::mutex> lock(gListMutex);
    pstBRMScanException = std::move(list);
}

void ClearSpecialDocuments() {
    std::lock_guard<std::mutex> lock(gListMutex);
    pstBRMScanException.clear();
}

} // namespace brm::special

using namespace brm::special;

namespace {

int Encrypt(const char* path, int clear) {
    // Read once, edited in memory and written whole beside the old file: a failure leaves it as it was.
    brm::win::ProfileFile file(path);
    auto text = [&](const std::string& key) {
        char buffer[17] = {};
        file.GetString(kSection, key.c_str(), "", buffer, sizeof buffer);
        return std::string(buffer);
    };
    int count = file.GetInt(kSection, "Count", 0);
    if (count <= 0)
        return 0;
    if (count > kMaxEntries)
        count = kMaxEntries;
    std::string list;
    list.reserve(size_t(count) * 384 + 128);
    char line[128];
    std::snprintf(line, sizeof line, "Count=%d\n", count);
    list += line;
    for (int n = 1; n <= count; ++n) {
        const std::string routing = text(Key(n, "Routing"));
        // A cleared key holds a blank: no routing either.
        if (routing.find_first_not_of(' ') == std::string::npos)
            return -552;
        list += Key(n, "Routing") + "=" + routing + "\n";
        std::string account = text(Key(n, "Accout"));
        if (account.empty())
            account = text(Key(n, "Account"));
        list += Key(n, "Account") + "=" + account + "\n";
        for (int f = 0; f < 10; ++f) {
            const std::string key = Key(n, kNumberKeys[f]);
            std::snprintf(line, sizeof line, "%s=%d\n", key.c_str(), file.GetInt(kSection, key.c_str(), kNumberDefaults[f]));
            list += line;
        }
    }
    list += "\n\n\n\n";
    std::string code(list.size(), '\0');
    code.resize(size_t(EncodeData(list.data(), code.data(), int(list.size()), int(code.size()))));
    auto write = [&](const std::string& key, const std::string& value) {
        const int written = file.Write(kSection, key.c_str(), value.c_str());
        if (written == 1)
            throw std::bad_alloc();
        return written == 0;
    };
    for (size_t at = 0, k = 1; at < code.size(); at += 64, ++k)
        if (!write(Key(int(k), "Encrypt"), code.substr(at, 64)))
            return -107;
    if (clear != 0)
        for (int n = 1; n <= count; ++n) {
            if (!write(Key(n, "Routing"), ""))
                return -107;
            for (const char* name : {"Accout", "Account"})
                if (!text(Key(n, name)).empty() && !write(Key(n, name), ""))
                    return -107;
        }
    return file.Save() == 0 ? count : -107;
}

} // namespace

BRM_SPECIAL_EXPORT int EncryptSpecialDocuments(const char* path, int clear) {
    if (path == nullptr)
        return -552;
    try {
        return Encrypt(path, clear);
    } catch (const std::bad_alloc&) {
        return -106;
    } catch (...) {
        brm::Trace(0, "ERROR: EncryptSpecialDocuments failed");
        return -552;
    }
}

BRM_SPECIAL_EXPORT int BRMGetSDHCount(int access) {
    if (access != AccessNumber())
        return 0;
    std::lock_guard<std::mutex> lock(gListMutex);
    return static_cast<int>(pstBRMScanException.size());
}

BRM_SPECIAL_EXPORT int BRMGetSDHIndex(int access, int index, char* routing, char* account, int* threshold,
                                      int* minimum, int* contrast, int* options, int* secondContrast,
                                      int* secondThreshold, int* leftEdge, int* topEdge, int* rightEdge,
                                      int* bottomEdge) {
    if (access != AccessNumber())
        return 0;
    std::lock_guard<std::mutex> lock(gListMutex);
    if (index < 0 || size_t(index) >= pstBRMScanException.size())
        return 0;
    const SpecialDocumentEntry& e = pstBRMScanException[size_t(index)];
    auto put = [](int* out, int value) {
        if (out != nullptr)
            *out = value;
    };
    if (routing != nullptr)
        std::memcpy(routing, e.routing, 16);
    if (account != nullptr)
        std::memcpy(account, e.account, 16);
    put(threshold, e.threshold);
    put(minimum, e.minimum);
    put(contrast, e.contrast);
    put(options, e.options);
    put(secondContrast, e.secondContrast);
    put(secondThreshold, e.secondThreshold);
    put(leftEdge, e.leftEdge);
    put(topEdge, e.topEdge);
    put(rightEdge, e.rightEdge);
    put(bottomEdge, e.bottomEdge);
    return 0;
}
