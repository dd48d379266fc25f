#pragma once
// Files that may hold images, code lines or trace texts are made readable by their owner only,
// whatever the umask and whatever mode an older file of that name had.

namespace brm {

enum class OwnerOnlyMode { Truncate, Append };

// Opens (creating when missing) the file for writing with permissions 0600; -1 on failure. A name
// that is a link, a pipe or a device is refused, and reported unless `report` is false (for the
// logs that the report itself would be written to).
int CreateOwnerOnlyFile(const char* path, OwnerOnlyMode mode, bool report = true);

} // namespace brm
