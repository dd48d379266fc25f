#pragma once
// Files of the plug-in host: copying a plug-in's shipped data folder into its data folder, and
// opening files that lie in folders the user (or anyone with access to them) can change.

#include <string>

class QdrFileUtil {
public:
    // Copies every entry of `source` into `destination` (made with mode 0775 when missing), in
    // name order. Sub-folders are copied with overwriting; at the top level an existing readable
    // file is kept unless `overwrite`. A destination file is only ever replaced whole: the source
    // is read into a temporary file beside it that is renamed over it, so an unreadable source
    // never empties a file. Symbolic links to folders are not followed, and nothing but a regular
    // file is read (a FIFO would hold the copy for good). False when either path is empty, the
    // destination cannot be made, the source cannot be opened, or any file failed to copy (the
    // others are still copied).
    static bool RecursiveCopyFiles(const std::string& destination, const std::string& source, bool overwrite);

    // What lies at a path that is about to be read or written as a file.
    enum class FileKind { Missing, Regular, Other };
    // Looks without opening (opening a FIFO blocks until a writer comes; a device may act on an
    // open). Links are followed. `what` describes anything but a regular file ("a FIFO", "a
    // folder", ...); a path that cannot be looked at counts as Other.
    static FileKind KindOfFile(const std::string& path, std::string* what = nullptr);
    // True when nothing lies at the path yet (the ini reader creates it) or a regular file does.
    static bool IsRegularFileOrMissing(const std::string& path, std::string* what = nullptr) {
        return KindOfFile(path, what) != FileKind::Other;
    }
    // Opens a regular file for reading; the open itself never blocks, whatever lies at the path.
    // -1 for anything but a regular file (errno ENOENT when nothing is there), with `what` as above.
    static int OpenRegularFileForReading(const std::string& path, std::string* what = nullptr);
};
