// A stand-in for the image quality library, loaded by the binding through dlopen. Its answers are
// derived from what it was given, so a test can tell through the binding alone which library was
// loaded, which side and colour type an image went to and what it held.
//   FAKE_IQA_VERSION  the version text (tells the copies apart)
//   FAKE_IQA_PARTIAL  leaves out a few entry points

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef FAKE_IQA_VERSION
#define FAKE_IQA_VERSION "fake"
#endif

#define IQA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool g_Started = false;
bool g_CopyImages = false;
std::string g_OptionFile;
std::string g_LogOptionsFile;
std::string g_DocumentType;
std::map<std::string, long> g_Options;
std::map<std::pair<long, long>, std::vector<unsigned char>> g_Images;
std::map<std::pair<long, long>, std::string> g_ImageFiles;

bool ValidSide(long side) { return side == 0 || side == 1; }
bool ValidColour(long colour) { return colour >= 0 && colour <= 2; }

// Copies the text when it fits with its terminator (0); else leaves the buffer alone (2).
long CopyText(const std::string& text, char* buffer, long size) {
    if (buffer == nullptr || size < static_cast<long>(text.size()) + 1)
        return 2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

std::string Key(const char* section, const char* key) {
    return std::string(section ? section : "") + "/" + (key ? key : "");
}

[[maybe_unused]] long ByteSum(const std::vector<unsigned char>& bytes) {
    long sum = 0;
    for (unsigned char byte : bytes)
        sum += byte;
    return sum;
}

} // namespace

IQA_EXPORT long IQA_Startup() {
    g_Started = true;
    return 0;
}
IQA_EXPORT long IQA_Shutdown() {
    g_Started = false;
    return 0;
}
IQA_EXPORT long IQA_GetVersion(char* buffer, long size) { return CopyText(FAKE_IQA_VERSION, buffer, size); }
// Works in every state, as the library's does.
IQA_EXPORT long IQA_SetOptionFileName(const char* file) {
    struct stat status {};
    if (file == nullptr || stat(file, &status) != 0)
        return 1;
    g_OptionFile = file;
    return 0;
}
IQA_EXPORT long IQA_GetOptionFileName(char* buffer, long size) { return CopyText(g_OptionFile, buffer, size); }

IQA_EXPORT long IQA_ReadImageMemory(long side, long colour, long address, long count) {
    if (!ValidSide(side) || !(ValidColour(colour) || colour == -2) || address == 0 || count <= 0)
        return 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    g_Images[{side, colour == -2 ? 0 : colour}] = std::vector<unsigned char>(bytes, bytes + count);
    if (colour == -2)
        g_Images[{side, 1}] = std::vector<unsigned char>(bytes, bytes + count);
    return 0;
}

IQA_EXPORT long IQA_SetOptionValueBool(const char* section, const char* key, long value) {
    g_Options[Key(section, key)] = value == 1 ? 1 : 0;
    return 0;
}
IQA_EXPORT long IQA_GetOptionValueBool(const char* section, const char* key, long* value) {
    auto found = g_Options.find(Key(section, key));
    *value = found != g_Options.end() && found->second != 0 ? 1 : 0;
    return 0;
}
IQA_EXPORT long IQA_SetOptionValueInt(const char* section, const char* key, long value) {
    g_Options[Key(section, key)] = value;
    return 0;
}
IQA_EXPORT long IQA_GetOptionValueInt(const char* section, const char* key, long* value) {
    auto found = g_Options.find(Key(section, key));
    *value = found != g_Options.end() ? found->second : 0;
    return 0;
}

// Counts and ids encode their arguments.
IQA_EXPORT long IQA_GetTestCount(long side, long colour, long* count) {
    if (!ValidSide(side) || !ValidColour(colour))
        return 1;
    *count = 10 * side + colour + 1;
    return 0;
}
IQA_EXPORT long IQA_GetTestID(long side, long colour, long index, long* id) {
    if (!ValidSide(side) || !ValidColour(colour))
        return 1;
    *id = 1000 + index;
    return 0;
}
IQA_EXPORT long IQA_SetDocumentType(const char* type) {
    if (!g_Started)
        return 1;
    g_DocumentType = type ? type : "";
    return 0;
}
IQA_EXPORT long IQA_GetDocumentType(char* buffer, long size) { return CopyText(g_DocumentType, buffer, size); }
IQA_EXPORT long IQA_GetTestResultCount(long side, long colour, long test, long* count) {
    if (!ValidSide(side) || !ValidColour(colour))
        return 1;
    *count = test + 2;
    return 0;
}
IQA_EXPORT long IQA_GetTestResultName(long side, long colour, long test, long result, char* buffer, long size) {
    return CopyText("result " + std::to_string(side) + "/" + std::to_string(colour) + "/" + std::to_string(test) +
                        "/" + std::to_string(result),
                    buffer, size);
}
IQA_EXPORT long IQA_GetTestResultID(long, long, long test, long result, long* id) {
    *id = 100 * test + result;
    return 0;
}
IQA_EXPORT long IQA_ReloadOptions() { return 0; }
IQA_EXPORT long IQA_StartNewDocument() {
    if (!g_Started)
        return 1;
    g_Images.clear();
    g_ImageFiles.clear();
    return 0;
}
// Test 99 has a name longer than any caller's buffer.
IQA_EXPORT long IQA_GetTestName(long side, long colour, long test, char* buffer, long size) {
    if (test == 99)
        return CopyText(std::string(2000, 'n'), buffer, size);
    return CopyText("test " + std::to_string(side) + "/" + std::to_string(colour) + "/" + std::to_string(test), buffer,
                    size);
}

#ifndef FAKE_IQA_PARTIAL
IQA_EXPORT long IQA_CopyImages(long copy) {
    g_CopyImages = copy != 0;
    return 0;
}
// Result 0 is the byte count of the image held for that side and colour type, result 1 its byte
// sum; any other result is not available.
IQA_EXPORT long IQA_GetTestResultValue(long side, long colour, long, long result, long* value) {
    auto found = g_Images.find({side, colour});
    if (found == g_Images.end() || (result != 0 && result != 1))
        return 1;
    *value = result == 0 ? static_cast<long>(found->second.size()) : ByteSum(found->second);
    return 0;
}
#endif

// Test 7 reports an error and leaves the count alone.
IQA_EXPORT long IQA_GetTestFailureCount(long side, long colour, long test, long* count) {
    if (!ValidSide(side) || !ValidColour(colour) || test == 7)
        return 1;
    *count = test;
    return 0;
}
IQA_EXPORT long IQA_GetTestFailureID(long, long, long test, long failure, long* id) {
    *id = test * 10 + failure + 1;
    return 0;
}

#ifndef FAKE_IQA_PARTIAL
IQA_EXPORT long IQA_GetTestFailureText(long side, long colour, long test, long failure, char* buffer, long size) {
    return CopyText("failure " + std::to_string(side) + "/" + std::to_string(colour) + "/" + std::to_string(test) +
                        "/" + std::to_string(failure),
                    buffer, size);
}
#endif

IQA_EXPORT long IQA_GetTestTime(long, long, long test, long* time) {
    *time = 40 + test;
    return 0;
}
IQA_EXPORT long IQA_HaveImage(long side, long colour) {
    return g_Images.count({side, colour}) || g_ImageFiles.count({side, colour}) ? 0 : 1;
}

#ifndef FAKE_IQA_PARTIAL
// A test failed when the option Fake/Failed is set.
IQA_EXPORT long IQA_AnyTestFailed() {
    auto found = g_Options.find("Fake/Failed");
    return found != g_Options.end() && found->second != 0 ? 0 : 1;
}
#endif

// The mask of the images loaded: an existing file counts as one front bitonal page (1).
IQA_EXPORT long IQA_ReadImageFile(const char* path, long* mask) {
    struct stat st {};
    *mask = path != nullptr && stat(path, &st) == 0 ? 1 : 0;
    if (*mask != 0)
        g_ImageFiles[{0, 0}] = std::string(path) + "#1";
    return 0;
}
IQA_EXPORT long IQA_ReadImageFileEx(long side, long colour, long page, const char* path) {
    struct stat st {};
    if (!ValidSide(side) || !ValidColour(colour) || path == nullptr || stat(path, &st) != 0)
        return 1;
    g_ImageFiles[{side, colour}] = std::string(path) + "#" + std::to_string(page);
    return 0;
}
IQA_EXPORT long IQA_SetLogOptionsFileName(const char* file) {
    g_LogOptionsFile = file ? file : "";
    return 0;
}
IQA_EXPORT long IQA_GetLogOptionsFileName(char* buffer, long size) { return CopyText(g_LogOptionsFile, buffer, size); }

// "CopyImages()" answers the copy switch; anything else is echoed.
IQA_EXPORT long IQA_CallPassthroughMethod(const char* call, char* buffer, long size) {
    if (call == nullptr)
        return CopyText("no call", buffer, size);
    if (std::string(call) == "CopyImages()")
        return CopyText(g_CopyImages ? "1" : "0", buffer, size);
    return CopyText(std::string("echo ") + call, buffer, size);
}
