// Pass-through commands of any text: the split into method name and arguments, and the engine's
// answer. The log ring named for the run does not exist, so a dump never writes a file.

#include "IQAClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
char g_Home[] = "/tmp/IqaPassthroughFuzzer.XXXXXX";

void RemoveHome() {
    std::error_code ignored;
    std::filesystem::remove_all(g_Home, ignored);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CIQAClass* engine = [] {
        setenv("PELLIX_IQA_LOG_NAME", ("IqaPassthroughFuzzerNoRing" + std::to_string(getpid())).c_str(), 1);
        if (mkdtemp(g_Home) != nullptr) {
            setenv("HOME", g_Home, 1);
            std::atexit(RemoveHome);
        }
        return new CIQAClass();
    }();
    const std::string command(reinterpret_cast<const char*>(data), size);
    const QDR::CString name = CIQAClass::GetMethodNameFromString(command.c_str());
    const std::vector<QDR::CString> arguments = CIQAClass::GetArgumentsFromString(command.c_str());
    if (name.GetLength() > static_cast<int>(command.size()))
        __builtin_trap();
    for (const QDR::CString& argument : arguments)
        if (argument.GetLength() > static_cast<int>(command.size()))
            __builtin_trap();
    const QDR::CString answer = engine->CallPassthroughMethod(command.c_str());
    if (answer.IsEmpty())
        __builtin_trap();
    return 0;
}
