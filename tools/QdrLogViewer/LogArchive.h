#pragma once
// Saving the three logs into one zip archive: the logs are written into a fresh, owner-only working
// folder beside the archive, the zip program packs that folder into a temporary archive, which
// takes the chosen name only when zip succeeded, and the working folder is removed.

#include "UiPrompts.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace QDR::LogViewer {

struct SaveSettings {
    std::string zipProgram = "/usr/bin/zip";
    std::chrono::milliseconds zipTimeLimit{std::chrono::seconds(120)};
};

// "Pellix_<YYYYMMDD>_<HHMMSS>.zip" for the local time `timePoint` (microseconds since 1970).
std::string ProposedArchiveName(int64_t timePoint);
// ".Pellix<HHMMSS><YYYYMMDD>": the working folder's name (time first).
std::string WorkingFolderName(int64_t timePoint);

// Writes the logs into `archivePath`. On failure nothing is left behind (no archive, no working
// folder; an archive that was there before stays as it was), the reason goes to the system log and
// the user is shown "Save Error:" with "<archive> not written". True when the archive was written.
bool SaveLogsToArchive(const std::string &archivePath, QDR::Tools::UiPrompts &prompts,
                       const SaveSettings &settings = SaveSettings());

} // namespace QDR::LogViewer
