// Feeds arbitrary pass-through call documents to the LQ plug-in's dispatcher, and their first
// argument to the address parser. The plug-in runs over the scanner library's double, so every
// command reaches its library call; the double records the calls and never follows an address,
// and every reply is a document again.

#include "BrmDoubleControl.h"
#include "PluginSetup.h"

#include <dlfcn.h>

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

// The double's control symbol, from the copy the plug-in loaded.
BrmDouble_Control_fn DoubleControl(const std::filesystem::path& folder) {
    void* library = dlopen((folder / "drivers/libBRMAPI.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        std::abort();
    auto control = reinterpret_cast<BrmDouble_Control_fn>(dlsym(library, BRM_DOUBLE_CONTROL_SYMBOL));
    dlclose(library);
    if (control == nullptr)
        std::abort();
    return control;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PluginSetup<Host> setup("pellix-lq-pass", BRM_DOUBLE_LIBRARY);
    static const BrmDouble_Control_fn control = DoubleControl(setup.folder);
    const std::string input(reinterpret_cast<const char*>(data), size);
    setup.plugin->ReceivePassThroughMessage("LQ", input);
    // The double's record of calls stays small.
    control("clear", nullptr, 0);
    const size_t start = input.find("<Arg1>"), end = input.find("</Arg1>");
    if (start != std::string::npos && end != std::string::npos && end > start) {
        uintptr_t address = 0;
        const std::string text = input.substr(start + 6, end - start - 6);
        if (PluginMain::ParseAddressArgument(text, false, address) && address == 0)
            std::abort();
    }
    return 0;
}
