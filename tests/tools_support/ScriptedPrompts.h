#pragma once
// Answers a window's prompts as a test scripts them and records every question.

#include "UiPrompts.h"

#include <optional>
#include <string>
#include <vector>

namespace pellix::test {

struct AlertShown {
    std::string message;
    std::string informative;
    std::string button;
};

class ScriptedPrompts : public QDR::Tools::UiPrompts {
public:
    void Alert(const std::string &message, const std::string &informative,
               const std::string &button) override {
        alerts.push_back({message, informative, button});
    }
    std::optional<std::string> AskSavePath(const std::string &proposedName) override {
        proposedNames.push_back(proposedName);
        return savePath;
    }

    std::vector<AlertShown> alerts;
    std::vector<std::string> proposedNames;
    // The answer to the save question; nothing cancels.
    std::optional<std::string> savePath;
};

} // namespace pellix::test
