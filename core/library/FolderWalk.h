#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavro::app
{

/** One audio file met by a folder walk, with the facts the scanner compares against its row. */
struct WalkedFile
{
    std::string path;                 // root path, "/", then the names on the way; valid UTF-8
    std::int64_t fileSizeBytes = 0;
    std::int64_t modifiedAtMs = 0;    // milliseconds since 1970, the file system's part of the second kept
};

/** Whether a file's modification time as a walk reads it is the one its row stored. Rows stored
    before the walk kept the part of the second hold whole seconds: such a row matches any time
    within its second, so that no file is read again for that alone (a file rewritten within
    that second is then still missed, until its row is stored again). */
bool sameModificationTime (std::int64_t walkedMs, std::int64_t storedMs);

/** What a walk found. */
struct FolderWalkResult
{
    std::vector<WalkedFile> files;
    /** Audio files and folders whose names are not valid UTF-8, and sub-folders that could not be
        opened: none of them could be scanned. */
    int failedEntries = 0;
};

/** Collects every regular file with one of `extensions` (lower case, with their dots) under
    `rootPath`, recursively, hidden ones included.

    The walk works on the names' raw bytes: Linux allows any bytes in a name, and a name that is
    not valid UTF-8 never becomes a path text (such a folder is not entered). Links to files and
    folders are followed; a folder already entered (the same device and inode) is not entered
    again, so a cycle of links ends and a folder linked twice is walked once. Entries are taken in
    byte order of their names, folders walked where they are met. The walk stops early, with what
    it has found, once `cancelled` is set. Any thread; nothing is kept between calls. */
FolderWalkResult walkFolder (const std::string& rootPath, const std::vector<std::string>& extensions,
                             const std::atomic<bool>& cancelled);

/** The same walk, handing each folder's files (in the walk's order, never an empty list) to
    `take` as soon as the folder has been read, so that a caller can begin on them while the
    rest of the tree is walked. Returns the count of entries that could not be scanned. */
int walkFolder (const std::string& rootPath, const std::vector<std::string>& extensions,
                const std::atomic<bool>& cancelled, const std::function<void (std::vector<WalkedFile>&&)>& take);

/** True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF). */
bool isValidUtf8 (const std::string& bytes);

} // namespace tavro::app
