#pragma once
// The real libQuandorIQA.so loaded with dlopen for one test, in a HOME and working folder of the
// test's own, logging into a ring of its own name.

#include "TempHome.h"

#include <filesystem>
#include <string>
#include <vector>

namespace iqa::test {

#define IQA_TEST_EXPORTS(X)                                                                                      \
    X(Startup, long (*)())                                                                                       \
    X(Shutdown, long (*)())                                                                                      \
    X(GetVersion, long (*)(char*, long))                                                                         \
    X(SetOptionFileName, long (*)(const char*))                                                                  \
    X(GetOptionFileName, long (*)(char*, long))                                                                  \
    X(ReadImageMemory, long (*)(long, long, long, long))                                                         \
    X(SetOptionValueBool, long (*)(const char*, const char*, long))                                              \
    X(GetOptionValueBool, long (*)(const char*, const char*, long*))                                             \
    X(SetOptionValueInt, long (*)(const char*, const char*, long))                                               \
    X(GetOptionValueInt, long (*)(const char*, const char*, long*))                                              \
    X(GetTestCount, long (*)(long, long, long*))                                                                 \
    X(GetTestID, long (*)(long, long, long, long*))                                                              \
    X(SetDocumentType, long (*)(const char*))                                                                    \
    X(GetDocumentType, long (*)(char*, long))                                                                    \
    X(GetTestResultCount, long (*)(long, long, long, long*))                                                     \
    X(GetTestResultName, long (*)(long, long, long, long, char*, long))                                          \
    X(GetTestResultID, long (*)(long, long, long, long, long*))                                                  \
    X(ReloadOptions, long (*)())                                                                                 \
    X(StartNewDocument, long (*)())                                                                              \
    X(GetTestName, long (*)(long, long, long, char*, long))                                                      \
    X(CopyImages, long (*)(long))                                                                                \
    X(GetTestResultValue, long (*)(long, long, long, long, long*))                                               \
    X(GetTestFailureCount, long (*)(long, long, long, long*))                                                    \
    X(GetTestFailureID, long (*)(long, long, long, long, long*))                                                 \
    X(GetTestFailureText, long (*)(long, long, long, long, char*, long))                                         \
    X(GetTestTime, long (*)(long, long, long, long*))                                                            \
    X(HaveImage, long (*)(long, long))                                                                           \
    X(AnyTestFailed, long (*)())                                                                                 \
    X(ReadImageFile, long (*)(const char*, long*))                                                               \
    X(ReadImageFileEx, long (*)(long, long, long, const char*))                                                  \
    X(SetLogOptionsFileName, long (*)(const char*))                                                              \
    X(CallPassthroughMethod, long (*)(const char*, char*, long))                                                 \
    X(GetLogOptionsFileName, long (*)(char*, long))

struct IqaFunctions {
#define IQA_TEST_MEMBER(name, type)                                                                              \
    using name##Function = type;                                                                                 \
    name##Function name = nullptr;
    IQA_TEST_EXPORTS(IQA_TEST_MEMBER)
#undef IQA_TEST_MEMBER
};

// Loads the library at `path` (dlopen, RTLD_LOCAL) and resolves the 33 exports; null on failure,
// with the loader's text in `error`.
void* LoadIqa(const std::string& path, IqaFunctions& functions, std::string& error);

// Removes the shared-memory segment and the semaphore of an IQA log ring.
void RemoveIqaRing(const std::string& name);
// The records of an IQA log ring, oldest first; empty when there is none.
std::vector<std::string> IqaRingLines(const std::string& name);

// Writes the log settings file that the library reads at start-up from the working folder, the
// file literally named "\Quandor\Logging\<name>".
void WriteLogSettings(const std::filesystem::path& folder, const std::string& text,
                      const std::string& name = "IQALog.ini");

class IqaLibraryTest : public pellix::test::TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the library (SetUp does it once); a test may unload and load it again.
    void Load();
    void Unload();

    // The text an export copies into a 1024-byte buffer, with its result code.
    template <class F, class... A> std::string Text(F f, A... args) {
        char buffer[1024] = "";
        m_LastCode = f(args..., buffer, static_cast<long>(sizeof buffer));
        return buffer;
    }
    long LastCode() const { return m_LastCode; }
    long Value(long (*f)(long, long, long, long*), long side, long colour, long test) {
        long value = -12345;
        f(side, colour, test, &value);
        return value;
    }

    // Records of the test's ring; lines containing `part`.
    std::vector<std::string> Log() const { return IqaRingLines(m_Ring); }
    size_t LogCount(const std::string& part) const;
    bool LogHas(const std::string& part) const { return LogCount(part) > 0; }

    std::filesystem::path work() const { return home() / "work"; }
    const std::string& ring() const { return m_Ring; }

    IqaFunctions iqa;

private:
    void* m_Handle = nullptr;
    std::string m_Ring;
    std::filesystem::path m_OldWorkingFolder;
    long m_LastCode = -1;
};

} // namespace iqa::test
