#include "BrenmarTestSupport.h"

#include "TempHome.h"
#include "Util/XmlFileInfo.h"

#include <dlfcn.h>

#include <sstream>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {

void InstallDriver(const fs::path& folder, Driver driver) {
    fs::create_directories(folder / "drivers");
    const char* variant = nullptr;
    switch (driver) {
    case Driver::Exported: variant = "exported"; break;
    case Driver::All: variant = "all"; break;
    case Driver::Subset: variant = "subset"; break;
    case Driver::NotALibrary: variant = "notlib"; break;
    case Driver::None: return;
    }
    InstallFile(fs::path(BRENMAR_DOUBLE_DIR) / variant / "libBRMAPI.so", folder / "drivers" / "libBRMAPI.so");
}

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

bool DoubleControl::Attach(const fs::path& path) {
    Detach();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    control = reinterpret_cast<BrmDouble_Control_fn>(dlsym(handle, BRM_DOUBLE_CONTROL_SYMBOL));
    if (control != nullptr)
        control("reset", nullptr, 0);
    return control != nullptr;
}

void DoubleControl::Detach() {
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    control = nullptr;
}

int DoubleControl::Do(const std::string& command) const { return control != nullptr ? control(command.c_str(), nullptr, 0) : -1; }

std::string DoubleControl::Calls() const {
    if (control == nullptr)
        return "";
    const int size = control("calls", nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    control("calls", text.data(), text.size());
    text.resize(static_cast<size_t>(size));
    return text;
}

std::string DoubleControl::Threads() const {
    if (control == nullptr)
        return "";
    const int size = control("threads", nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    control("threads", text.data(), text.size());
    text.resize(static_cast<size_t>(size));
    return text;
}

std::vector<std::string> DoubleControl::CallLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Calls());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> DoubleControl::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : CallLines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

} // namespace pellix::test::brenmar
