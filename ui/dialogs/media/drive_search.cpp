/*
 * Finds the drives of a Linux machine and walks their folders. DriveRoot turns an index into a
 * mount point, from the test list or the mount table, and SearchFolderTree walks one tree depth
 * first, handing over the files of a folder before it enters the subfolders. A false from the
 * files callback or a set cancel flag unwinds the whole walk. The walk does not enter other file
 * systems or the skipped cache folder. One lock guards the values that the test setters change.
 */
#include "ui/dialogs/media/drive_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/system/text.h"
#include "ui/framework/app/base_app.h"

namespace media_dialogs {
namespace {

std::mutex g_tableLock;
std::vector<std::u16string> g_testDrives;
bool g_testDrivesSet = false;
std::u16string g_testCache;
bool g_testCacheSet = false;
std::atomic<bool> g_hookSet{false};
std::function<void(const std::u16string&)> g_folderHook;

// Called for each folder that is about to be read, so the atomic flag spares the lock when no hook
// is set. The hook is copied under the lock but called outside it, so that it may call a setter
// itself without a deadlock.
void RunFolderHook(const std::u16string& folder) {
    if (!g_hookSet.load(std::memory_order_acquire)) return;
    std::function<void(const std::u16string&)> hook;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        hook = g_folderHook;
    }
    if (hook) hook(folder);
}

// Mount-table fields are octal-escaped ("\040" for a blank).
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash: /mnt/my\040disk becomes /mnt/my disk.
        // Anything else is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool IsNetworkType(const std::string& type) {
    static const std::set<std::string> kNetwork = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                                   "9p", "ceph", "glusterfs", "fuse.sshfs", "sshfs", "davfs",
                                                   "fuse.rclone", "lustre", "gfs2", "ocfs2"};
    return kNetwork.count(type) != 0;
}

// If the table cannot be read, the text is empty and the root remains as the one drive.
std::vector<std::u16string> MachineDrives() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return DrivesFromMountInfo(text.str());
}

std::u16string Trimmed(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return folder;
}

struct TreeWalk {
    const FolderSearch& search;
    dev_t device;
    std::u16string cache;

    bool Cancelled() const { return search.cancel && search.cancel->load(std::memory_order_relaxed); }

    // True means go on, also for a folder that was passed over; false ends the walk at every level
    // above.
    bool Folder(const std::string& path) {
        std::string folder = path;
        if (folder.empty() || folder.back() != '/') folder += '/';
        const std::u16string wideFolder = platform::text::fromUtf8(folder);
        if (!cache.empty() && Trimmed(wideFolder) == cache) return true;
        RunFolderHook(wideFolder);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return true;  // folders that cannot be read are passed over
        // The names are collected and the directory is closed before a subfolder is entered, so
        // only one handle is open however deep the tree is.
        std::vector<std::u16string> files;
        std::vector<std::string> subfolders;
        bool cancelled = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            struct stat st {};
            // A folder needs lstat for its device number, an unknown entry for its type as well.
            // Since lstat does not follow links, a link to a folder ends up among the files and
            // cannot lead the walk in a circle.
            if (type == DT_UNKNOWN || type == DT_DIR) {
                if (::lstat((folder + name).c_str(), &st) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : (S_ISLNK(st.st_mode) ? DT_LNK : DT_REG);
            }
            if (type == DT_DIR) {
                // Another file system mounted here is another drive (or no drive at all).
                if (st.st_dev == device) subfolders.push_back(name);
            } else {
                files.push_back(platform::text::fromUtf8(name));
            }
            if (Cancelled()) {
                cancelled = true;
                break;
            }
        }
        ::closedir(dir);
        if (cancelled) return false;
        if (search.files && !search.files(wideFolder, files)) return false;
        for (const std::string& sub : subfolders) {
            if (Cancelled()) return false;
            const std::string next = folder + sub;
            // Called for subfolders only, not for the root of the walk, and without a slash at the
            // end.
            if (search.enteringFolder) search.enteringFolder(platform::text::fromUtf8(next));
            if (!Folder(next)) return false;
        }
        return !Cancelled();
    }
};

}  // namespace

std::vector<std::u16string> DrivesFromMountInfo(const std::string& mountInfo) {
    std::vector<std::u16string> drives{u"/"};
    std::set<std::string> seen{"/"};
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        // The optional fields vary in number, so type and source are found by the lone dash before
        // them, while the mount point is the fifth field. The line "40 28 8:17 / /data rw - ext4
        // /dev/sdb1 rw" gives /data, ext4 and /dev/sdb1.
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-") before.push_back(field);
        std::string type, source;
        fields >> type >> source;
        if (before.size() < 5 || type.empty()) continue;
        const std::string mountPoint = Unescape(before[4]);
        // Only sources under /dev/ count, which leaves out proc, tmpfs and the like. The root is
        // in seen from the start, so its own line adds no second entry.
        if (source.rfind("/dev/", 0) != 0 || IsNetworkType(type)) continue;
        if (!seen.insert(mountPoint).second) continue;
        drives.push_back(platform::text::fromUtf8(mountPoint));
    }
    return drives;
}

void SetDrivesForTesting(const std::vector<std::u16string>& roots) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_testDrives = roots;
    g_testDrivesSet = !roots.empty();
}

std::u16string DriveRoot(int index) {
    // Index 2 is the first drive and 3 the second; lower indices and those past the last drive
    // give an empty text. Without a test list the mount table is read anew at each call.
    if (index < 2 || index >= kDriveCount) return {};
    std::vector<std::u16string> drives;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        if (g_testDrivesSet) drives = g_testDrives;
    }
    if (drives.empty()) drives = MachineDrives();
    const std::size_t at = static_cast<std::size_t>(index - 2);
    return at < drives.size() ? drives[at] : std::u16string();
}

int DriveScanStart(const char16_t* section) {
    CBaseApp* app = GetBaseApp();
    // Both fallbacks lead to the same first drive, as DriveRoot gives nothing for 0 and 1.
    const int fallback = app && app->IsJapaneseUI() ? 0 : 2;
    return app ? app->GetIniInt(u"DriveScanStart", fallback, section) : fallback;
}

std::u16string SkippedCacheFolder() {
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        if (g_testCacheSet) return g_testCache;
    }
    // A variable that is set but empty counts as not set. If neither helps, the result is empty
    // and no folder is skipped.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return Trimmed(platform::text::fromUtf8(xdg));
    if (const char* home = std::getenv("HOME"); home && *home)
        return Trimmed(platform::text::fromUtf8(std::string(home) + "/.cache"));
    return {};
}

void SetSkippedCacheFolderForTesting(const std::u16string& folder) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_testCache = Trimmed(folder);
    g_testCacheSet = !folder.empty();
}

void SetFolderHookForTesting(std::function<void(const std::u16string& folder)> hook) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_folderHook = std::move(hook);
    g_hookSet.store(static_cast<bool>(g_folderHook), std::memory_order_release);
}

bool SearchFolderTree(const std::u16string& root, const FolderSearch& search) {
    const std::string top = platform::text::toUtf8(root);
    struct stat st {};
    // Here stat follows links, so the root itself may be one. A root that is no folder leaves
    // nothing to search, which is not a stopped walk, hence true.
    if (::stat(top.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    TreeWalk walk{search, st.st_dev, SkippedCacheFolder()};
    return walk.Folder(top);
}

}  // namespace media_dialogs
