#pragma once
// Runs a program from an argument vector (no shell) and waits for it, with a bound.

#include <chrono>
#include <string>
#include <vector>

namespace QDR::LogViewer {

struct ProgramResult {
    bool started = false; // false: the program could not be started (see error)
    bool exited = false;  // it ended by itself; status holds its exit status
    int status = -1;
    bool timedOut = false; // it ran past the limit and was killed
    int signal = 0;        // the signal that ended it, when it did not exit
    std::string error;

    bool Succeeded() const { return started && exited && status == 0; }
    // A short text for a log line: "exit status 2", "killed by signal 9", ...
    std::string Describe() const;
};

// Starts `program` with `arguments` (argv[0] first) in the folder `workingFolder`, its standard input
// from /dev/null and no other inherited file, and waits at most `limit` for it to end; a program
// still running then is killed.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::string &workingFolder, std::chrono::milliseconds limit);

} // namespace QDR::LogViewer
