#pragma once
// Copying a plug-in's shipped data folder into its data folder.

#include <string>

class QdrFileUtil {
public:
    // Copies every entry of `source` into `destination` (made with mode 0775 when missing), in
    // name order. Sub-folders are copied with overwriting; at the top level an existing readable
    // file is kept unless `overwrite`. A destination file is only ever replaced whole: the source
    // is read into a temporary file beside it that is renamed over it, so an unreadable source
    // never empties a file. Symbolic links to folders are not followed. False when either path is
    // empty, the destination cannot be made, the source cannot be opened, or any file failed to
    // copy (the others are still copied).
    static bool RecursiveCopyFiles(const std::string& destination, const std::string& source, bool overwrite);
};
