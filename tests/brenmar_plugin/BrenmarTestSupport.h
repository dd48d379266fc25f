#pragma once
// What the LQ plug-in's tests share: the scanner library's double laid out in a drivers folder
// and its control symbol.

#include "BrmDoubleControl.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test::brenmar {

enum class Driver { Exported, All, Subset, NotALibrary, None };

// <folder>/drivers/libBRMAPI.so as the variant says (nothing for None).
void InstallDriver(const std::filesystem::path& folder, Driver driver);

// The text at `path` of an XML document.
std::string Value(const std::string& xml, const std::string& path);

// The double's control symbol, from the copy at `path`.
struct DoubleControl {
    bool Attach(const std::filesystem::path& path);
    void Detach();
    ~DoubleControl() { Detach(); }
    int Do(const std::string& command) const;
    std::string Calls() const;
    std::vector<std::string> CallLines() const;
    // The calls whose text starts with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    std::string Threads() const;

    void* handle = nullptr;
    BrmDouble_Control_fn control = nullptr;
};

} // namespace pellix::test::brenmar
