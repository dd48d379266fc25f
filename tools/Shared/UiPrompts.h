#pragma once
// The modal questions a window asks its user. The windows answer them with dialogs; tests answer
// them with scripted replies.

#include <optional>
#include <string>

namespace QDR::Tools {

class UiPrompts {
public:
    virtual ~UiPrompts() = default;
    // A modal alert with a message, an informative text shown as plain text (may be empty) and one
    // button; returns when the user has dismissed it.
    virtual void Alert(const std::string &message, const std::string &informative,
                       const std::string &button) = 0;
    // Asks where to save, proposing `proposedName`; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> AskSavePath(const std::string &proposedName) = 0;
};

} // namespace QDR::Tools
