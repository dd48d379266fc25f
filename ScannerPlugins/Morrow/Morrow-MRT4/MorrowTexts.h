#pragma once
// The Morrow plug-in's text rules that read outside input: the code-line symbols, the messages
// file's values, the endorsement document and the pass-through call.

#include <string>

namespace morrow {

// The driver's MICR symbols in the core's: "." space, ":" d, "<" c, ">" e, ";" b, "=" -, "?" and "@" !.
std::string TranslateMicr(std::string text);

// Every backslash-n pair of a messages-file value as a newline.
std::string ExpandNewlines(std::string text);

// A message split at its first full stop: the description up to and including it, the rest as
// the instructions; without a full stop the description is empty.
struct ExceptionText {
    std::string description;
    std::string instructions;
};
ExceptionText SplitExceptionMessage(const std::string& message);

// What one /EndorseText document asks of the driver. `chosenEdge` is the edge the options chose
// (1 trailing, 0 leading); a negative position prints from the other one.
struct Endorsement {
    bool hasPosition = false;
    long edge = 0;     // parameter 222
    long position = 0; // parameter 65
    bool batch = false;
    std::string currentNumber; // parameter 284 (counter form)
    std::string increment;     // parameter 283 (counter form)
    std::string text;          // parameter 62
};
Endorsement ComposeEndorsement(const std::string& xml, long chosenEdge);

// The counter token for a padding: "<C>" for 0, else "<C" padding ">".
std::string CounterToken(long padding);

// A decimal text's value as the plug-in reads it: 0 when it is not a number.
long DecimalValue(const std::string& text);

// A pass-through call the plug-in knows.
struct PassThroughCall {
    bool flushTrack = false;
    bool pocketOutOfRange = false; // Arg1 given and not "1"
    std::string pocket;
};
PassThroughCall ParsePassThrough(const std::string& xml);
// The call document with /PassThroughReturn/Return appended.
std::string PassThroughAnswer(const std::string& xml, const std::string& result);

} // namespace morrow
