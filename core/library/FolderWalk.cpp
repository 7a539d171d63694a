#include "core/library/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace tavro::app
{

namespace
{

struct Entry
{
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// One folder being walked: its names were read and the folder closed at once, so a deep tree
// holds no descriptors open.
struct Frame
{
    std::string path;
    std::vector<Entry> entries;
    std::size_t next = 0;
};

std::string joinPath (const std::string& folder, const std::string& name)
{
    if (! folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool readEntries (const std::string& path, std::vector<Entry>& entries)
{
    DIR* folder = ::opendir (path.c_str());
    if (folder == nullptr)
        return false;

    for (;;)
    {
        errno = 0;
        const dirent* entry = ::readdir (folder);
        if (entry == nullptr)
            break;
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;
        entries.push_back ({ name, entry->d_type });
    }
    ::closedir (folder);

    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

std::string asciiLowerExtension (const std::string& name)
{
    const auto dot = name.rfind ('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr (dot);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return extension;
}

} // namespace

bool sameModificationTime (std::int64_t walkedMs, std::int64_t storedMs)
{
    if (walkedMs == storedMs)
        return true;
    if (storedMs % 1000 != 0)
        return false;
    // The second the walked time falls in, rounded down also before 1970.
    const auto intoSecond = ((walkedMs % 1000) + 1000) % 1000;
    return walkedMs - intoSecond == storedMs;
}

bool isValidUtf8 (const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* end = p + bytes.size();
    while (p < end)
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        int length = 0;
        std::uint32_t value = 0;
        if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; value = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef) { length = 3; value = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; value = lead & 0x07u; }
        else
            return false;

        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3fu);
        }

        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10ffff
            || (value >= 0xd800 && value <= 0xdfff))
            return false;
        p += length;
    }
    return true;
}

FolderWalkResult walkFolder (const std::string& rootPath, const std::vector<std::string>& extensions,
                             const std::atomic<bool>& cancelled)
{
    FolderWalkResult result;
    result.failedEntries = walkFolder (rootPath, extensions, cancelled, [&] (std::vector<WalkedFile>&& files)
    {
        if (result.files.empty())
            result.files = std::move (files);
        else
            result.files.insert (result.files.end(), std::make_move_iterator (files.begin()),
                                 std::make_move_iterator (files.end()));
    });
    return result;
}

int walkFolder (const std::string& rootPath, const std::vector<std::string>& extensions,
                const std::atomic<bool>& cancelled, const std::function<void (std::vector<WalkedFile>&&)>& take)
{
    int failedEntries = 0;
    // What the folder on top of the stack has given so far; handed over when the walk enters a
    // sub-folder or leaves the folder, so that the files stay in the walk's order.
    std::vector<WalkedFile> files;
    const auto handOver = [&]
    {
        if (! files.empty())
            take (std::exchange (files, {}));
    };

    struct stat rootInfo {};
    if (::stat (rootPath.c_str(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
        return 0;

    std::set<std::pair<dev_t, ino_t>> entered { { rootInfo.st_dev, rootInfo.st_ino } };
    std::vector<Frame> stack (1);
    stack.back().path = rootPath;
    if (! readEntries (rootPath, stack.back().entries))
        return 1;

    while (! stack.empty() && ! cancelled.load())
    {
        auto& frame = stack.back();
        if (frame.next >= frame.entries.size())
        {
            handOver();
            stack.pop_back();
            continue;
        }

        const Entry entry = frame.entries[frame.next++];
        const auto extension = asciiLowerExtension (entry.name);
        const bool audioName = std::find (extensions.begin(), extensions.end(), extension) != extensions.end();
        const bool maybeFolder = entry.type == DT_DIR || entry.type == DT_LNK || entry.type == DT_UNKNOWN;
        if (! maybeFolder && ! (audioName && entry.type == DT_REG))
            continue;

        const auto path = joinPath (frame.path, entry.name);
        struct stat info {};
        if (::stat (path.c_str(), &info) != 0)
            continue; // vanished since the folder was read, or a dangling link
        if (! S_ISDIR (info.st_mode) && ! (audioName && S_ISREG (info.st_mode)))
            continue;

        // A name that is not UTF-8 cannot become a path text: neither the database nor the
        // framework's file class could hold it.
        if (! isValidUtf8 (entry.name))
        {
            ++failedEntries;
            continue;
        }

        if (S_ISDIR (info.st_mode))
        {
            if (! entered.insert ({ info.st_dev, info.st_ino }).second)
                continue;
            Frame child;
            child.path = path;
            if (! readEntries (path, child.entries))
            {
                ++failedEntries;
                continue;
            }
            handOver();
            stack.push_back (std::move (child)); // invalidates frame
            continue;
        }

        // With the part of the second: a tag editor rewrites a file at the same size within
        // the second the last scan saw, and whole seconds would match.
        const auto modifiedAtMs = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000
                                  + static_cast<std::int64_t> (info.st_mtim.tv_nsec) / 1000000;
        files.push_back ({ path, static_cast<std::int64_t> (info.st_size), modifiedAtMs });
    }
    handOver(); // what a cancel cut short
    return failedEntries;
}

} // namespace tavro::app
