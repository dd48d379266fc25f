#pragma once
// The message file "exception.msg" of the plug-in's data folder: per exception name a description,
// a ".", then the instructions, with the two characters "\n" standing for a line break. It is
// read afresh for every exception, so that it can be edited while the plug-in runs.

#include <string>

namespace TolvanPlugin {

constexpr const char* ExceptionMessageFileName = "exception.msg";
constexpr const char* ExceptionMessageSection = "MessagesText";

// The text of `key` in `section` of the file, "\n" pairs turned into line breaks; the key itself
// when the file, the section or the key is missing.
std::string GetExceptionMessage(const std::string& file, const std::string& section, const std::string& key);

struct ExceptionText {
    std::string description;
    std::string instructions;
};

// The exception document's split: the text before the first "." (without it), else `name`; and
// the text after it, else empty.
ExceptionText SplitExceptionMessage(const std::string& message, const std::string& name);
// The track-cannot-be-freed document's split: up to and including the first ".", and the rest;
// both empty without a ".".
ExceptionText SplitExceptionMessageKeepingStop(const std::string& message);

} // namespace TolvanPlugin
