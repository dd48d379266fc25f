// Feeds arbitrary pass-through call documents to the LQ plug-in's dispatcher, and their first
// argument to the address parser. The plug-in runs without its scanner library, so the commands
// that reach it answer nothing; the others run, and every reply is a document again.

#include "PluginSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Host : PellixInterface {
    void SendPassThroughMessage(std::string, std::string xml) override {
        if (xml.find("<PassThroughReturn>") == std::string::npos)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PluginSetup<Host> setup("pellix-lq-pass");
    const std::string input(reinterpret_cast<const char*>(data), size);
    setup.plugin->ReceivePassThroughMessage("LQ", input);
    const size_t start = input.find("<Arg1>"), end = input.find("</Arg1>");
    if (start != std::string::npos && end != std::string::npos && end > start) {
        uintptr_t address = 0;
        const std::string text = input.substr(start + 6, end - start - 6);
        if (PluginMain::ParseAddressArgument(text, false, address) && address == 0)
            std::abort();
    }
    return 0;
}
