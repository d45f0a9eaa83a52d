/*
 * Takes apart, joins, normalizes and shortens '/'-separated UTF-16 paths, and does a few jobs on
 * the file system: making folder chains, finding files and writing numbered backups. Most
 * functions are pure text work built on a few local helpers, of which canonicalize, combine and
 * the two extension finders carry the main rules. Text goes to UTF-8 where the system is called.
 * The only shared state is the folder confirmation handler, which has its own mutex and is
 * consulted by CreateFolderPath alone.
 */
#include "foundation/text/path_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/system/dynlib.h"

namespace fs = std::filesystem;
using std::u16string;
using std::u16string_view;

namespace {

constexpr WCHAR kSep = u'/';
constexpr auto npos = u16string::npos;

// Null becomes an empty view, so callers that go through here treat a null argument as an empty
// string.
u16string_view view(const WCHAR* s) {
    return s ? u16string_view(s) : u16string_view();
}

fs::path toFs(u16string_view s) {
    return fs::path(platform::text::toUtf8(s));
}
u16string fromFs(const fs::path& p) {
    return platform::text::fromUtf8(p.string());
}

// The strict comparison leaves one unit for a terminator: the longest accepted path has kMaxPath -
// 1 units. tooLong applies the same limit to inputs.
bool fits(const u16string& s) {
    return s.size() < static_cast<size_t>(foundation::kMaxPath);
}
bool tooLong(const CString& s) {
    return s.GetLength() >= foundation::kMaxPath;
}

// Position of the dot that starts the last component's extension; a space or
// separator after the dot means there is none.
size_t findExtension(u16string_view s) {
    size_t dot = npos;
    for (size_t i = 0; i < s.size(); ++i) {
        // A later separator or space cancels a dot already seen: "a.tar.gz" gives 5, but
        // "dir.d/file" and "notes.v1 final" give npos.
        if (s[i] == kSep || s[i] == u' ') {
            dot = npos;
        } else if (s[i] == u'.') {
            dot = i;
        }
    }
    return dot;
}

// Position of the dot after the last separator, the simpler rule of the
// program's own extension helpers.
size_t lastDotAfterSep(u16string_view s) {
    // Spaces do not matter here, so "notes.v1 final" has its dot at 5, where findExtension sees
    // none. A leading dot counts too: in ".profile" the whole name is the extension.
    const size_t dot = s.rfind(u'.');
    const size_t sep = s.rfind(kSep);
    if (dot == npos || (sep != npos && dot < sep)) {
        return npos;
    }
    return dot;
}

// Resolves ".", ".." and doubled separators by text alone; the disk is not read, so symbolic links
// are not followed. "/a/./b//../c/" becomes "/a/c/", and "a/.." becomes an empty string, which
// callers must expect.
u16string canonicalize(u16string_view src) {
    if (src.empty()) {
        return u16string();
    }
    const bool absolute = src.front() == kSep;
    const bool trailing = src.size() > 1 && src.back() == kSep;
    // The parts are views into src, so src must stay alive until the result is put together.
    std::vector<u16string_view> parts;
    size_t pos = 0;
    while (pos <= src.size()) {
        size_t next = src.find(kSep, pos);
        if (next == npos) {
            next = src.size();
        }
        const u16string_view part = src.substr(pos, next - pos);
        if (part.empty() || part == u".") {
            // skip
        } else if (part == u"..") {
            // A ".." removes the folder before it, but not another "..", so "../../x" keeps both
            // steps. At the root of an absolute path it is dropped: "/../a" becomes "/a".
            if (!parts.empty() && parts.back() != u"..") {
                parts.pop_back();
            } else if (!absolute) {
                // A relative path keeps the steps above its start.
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    u16string out = absolute ? u16string(1, kSep) : u16string();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += kSep;
        }
        out += parts[i];
    }
    // A closing separator survives, except when nothing is left: "a/../" must give an empty
    // string, since adding the separator would turn a relative path into the root.
    if (trailing && !out.empty() && out.back() != kSep) {
        out += kSep;
    }
    return out;
}

// Joins and canonicalizes; a file part that starts with a separator replaces the folder. It fails
// when both parts are empty or the result is too long. In the second case *out has already been
// written, so callers pass a local string and copy it only on success.
bool combine(u16string_view folder, u16string_view file, u16string* out) {
    u16string joined;
    if (file.empty()) {
        joined = folder;
    } else if (folder.empty() || file.front() == kSep) {
        joined = file;
    } else {
        joined = folder;
        if (joined.back() != kSep) {
            joined += kSep;
        }
        joined += file;
    }
    if (joined.empty()) {
        return false;
    }
    *out = canonicalize(joined);
    if (out->empty()) {
        *out = u".";
    }
    return fits(*out);
}

// Empty pieces are skipped, so "//a/b/" gives a and b, but "." and ".." are returned as they
// stand. The views point into s, which must outlive the result.
std::vector<u16string_view> components(u16string_view s) {
    std::vector<u16string_view> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = s.find(kSep, pos);
        if (next == npos) {
            next = s.size();
        }
        if (next > pos) {
            out.push_back(s.substr(pos, next - pos));
        }
        pos = next + 1;
    }
    return out;
}

// A path that ends in a separator has an empty file name.
u16string fileNameOf(u16string_view s) {
    const size_t sep = s.rfind(kSep);
    return u16string(sep == npos ? s : s.substr(sep + 1));
}

// An empty callback counts as a failed measurement, so callers need no check of their own.
bool measureText(const foundation::TextWidthFn& measure, const u16string& s, int* width) {
    return measure && measure(s.c_str(), static_cast<int>(s.size()), width);
}

// Guards g_confirm, which may be replaced on one thread while another is creating folders.
std::mutex g_confirmMutex;
foundation::FolderConfirmHandler g_confirm;

bool confirmFolder(const CString& text) {
    foundation::FolderConfirmHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may take its
        // time or install another handler without a deadlock. With no handler set the answer is
        // no.
        std::lock_guard<std::mutex> lock(g_confirmMutex);
        handler = g_confirm;
    }
    return handler && handler(text);
}

}  // namespace

namespace foundation {

// Swapping under the lock hands back the previous handler, so a caller can put it back later.
FolderConfirmHandler SetFolderConfirmHandler(FolderConfirmHandler handler) {
    std::lock_guard<std::mutex> lock(g_confirmMutex);
    std::swap(g_confirm, handler);
    return handler;
}

// Cuts the file name off modulePath and, if name is given, puts name in its place. "/opt/app/prog"
// gives "/opt/app", or "/opt/app/a.ini" with the name "a.ini". The buffer is cleared before the
// inputs are read, so neither of them may be the buffer itself.
BOOL ModuleFolderPathFrom(const WCHAR* modulePath, WCHAR* buffer, int size, const WCHAR* name) {
    if (!buffer || size <= 0) {
        return FALSE;
    }
    buffer[0] = 0;
    const u16string_view module = view(modulePath);
    const u16string_view file = view(name);
    // The whole module path has to fit, even though only its folder is returned.
    if (static_cast<int>(module.size()) >= size) {
        return FALSE;
    }
    const size_t sep = module.rfind(kSep);
    u16string out;
    if (file.empty()) {
        if (sep != npos) {
            // The root keeps its separator: "/prog" lies in "/".
            out = module.substr(0, sep == 0 ? 1 : sep);
        }
    } else {
        // The module's own file name is counted as well, so more room is asked for than the result
        // takes. "/opt/app/prog" with "a.ini" needs a size of 13 + 5 + 1 = 19, although the result
        // has 14 units and a terminator.
        if (static_cast<long>(module.size() + file.size() + 1) > size) {
            return FALSE;
        }
        if (sep != npos) {
            out = module.substr(0, sep + 1);
        }
        out += file;
    }
    if (static_cast<int>(out.size()) >= size) {
        return FALSE;
    }
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = 0;
    return TRUE;
}

}  // namespace foundation

BOOL GetModuleFolderPath(const void* module, WCHAR* buffer, int size, const WCHAR* name) {
    u16string file;
    if (module) {
        file = fromFs(platform::modulePathOf(module));
    } else {
        // Only the executable's folder matters: the file-name part is cut or
        // replaced, so the folder with its closing separator stands for it.
        const fs::path folder = platform::executableFolder();
        if (!folder.empty()) {
            file = fromFs(folder);
            // Without the closing separator the last folder would be taken for the file name and
            // cut off: "/opt/app" would yield "/opt".
            if (file.back() != kSep) {
                file += kSep;
            }
        }
    }
    if (file.empty()) {
        if (buffer && size > 0) {
            buffer[0] = 0;
        }
        return FALSE;
    }
    return foundation::ModuleFolderPathFrom(file.c_str(), buffer, size, name);
}

// Joins folder, name and extension, adding the separator and the dot only where they are missing:
// "/data", "log", "txt" gives "/data/log.txt". An empty or null folder means the root. The text is
// built aside first, so the inputs may overlap the buffer.
BOOL BuildFilePath(WCHAR* buffer, int size, const WCHAR* folder, const WCHAR* name,
                   const WCHAR* extension) {
    if (!buffer || size <= 0) {
        return FALSE;
    }
    u16string out(view(folder));
    if (out.empty() || out.back() != kSep) {
        out += kSep;
    }
    out += view(name);
    const u16string_view ext = view(extension);
    if (!ext.empty()) {
        if (ext.front() != u'.') {
            out += u'.';
        }
        out += ext;
    }
    if (out.size() >= static_cast<size_t>(size)) {
        buffer[0] = 0;
        return FALSE;
    }
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = 0;
    return TRUE;
}

// Creates the folder and any missing parents. A messageId of -1 creates without asking; any other
// id names the format text of the question. Declining gives E_ABORT, other failures E_FAIL, and
// folders made before a failure stay.
HRESULT CreateFolderPath(const WCHAR* path, int messageId) {
    const u16string_view given = view(path);
    if (given.empty()) {
        return E_FAIL;
    }
    CString format;
    if (messageId != -1) {
        format = LoadResString(static_cast<std::uint32_t>(messageId));
    }
    std::error_code ec;
    const fs::path abs = fs::absolute(toFs(given), ec);
    if (ec) {
        return E_FAIL;
    }
    const u16string full = canonicalize(fromFs(abs));
    if (!fits(full)) {
        return E_FAIL;
    }

    // Every prefix ending before a separator, then the whole path; the root
    // itself is never made.
    std::vector<u16string> prefixes;
    // Starting at 1 skips the root. "/a/b/c" yields "/a" and "/a/b" here, and the whole path is
    // added below.
    for (size_t i = 1; i < full.size(); ++i) {
        if (full[i] == kSep) {
            prefixes.push_back(full.substr(0, i));
        }
    }
    if (full.size() > 1) {
        u16string whole = full;
        if (whole.back() == kSep) {
            whole.pop_back();
        }
        // With a closing separator the loop has already stored the whole path: "/a/b/" ends with
        // "/a/b" in the list, which must not be added twice.
        if (prefixes.empty() || prefixes.back() != whole) {
            prefixes.push_back(whole);
        }
    }

    bool confirmed = false;
    for (const u16string& prefix : prefixes) {
        const std::string native = platform::text::toUtf8(prefix);
        // The question comes once, at the first missing folder and before it is made; the answer
        // then covers the deeper ones.
        if (messageId != -1 && !confirmed && ::access(native.c_str(), F_OK) != 0) {
            // The folder is an argument of the text, never part of the format.
            CString text;
            text.Format(format.GetString(), CString(prefix));
            if (!confirmFolder(text)) {
                return E_ABORT;
            }
            confirmed = true;
        }
        // EEXIST is the normal result for parents already there, and also covers another process
        // making the folder first.
        if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) {
            return E_FAIL;
        }
    }
    struct stat st {};
    // EEXIST is reported for a plain file of that name as well, so only this check proves that the
    // path is a folder.
    if (::stat(platform::text::toUtf8(full).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return E_FAIL;
    }
    return S_OK;
}

// Shortens path in place until it measures no wider than width. A candidate can be longer than the
// original ("a/b/c" becomes "a/.../c"), so the buffer needs room for kMaxPath units, not just for
// the present text. A path without a separator that is too wide is left alone and gives FALSE.
BOOL CompactPathToWidth(const foundation::TextWidthFn& measure, WCHAR* path, int width) {
    if (!path) {
        return FALSE;
    }
    const u16string original(path);
    int w = 0;
    if (!measureText(measure, original, &w)) {
        return FALSE;
    }
    if (w <= width) {
        return TRUE;
    }
    const size_t lastSep = original.rfind(kSep);
    if (lastSep == npos) {
        return FALSE;
    }
    // 1 when the candidate fits and was taken, 0 when it is too wide, -1 when
    // it could not be measured.
    auto accept = [&](const u16string& candidate) {
        int cw = 0;
        if (!fits(candidate)) {
            return 0;
        }
        if (!measureText(measure, candidate, &cw)) {
            return -1;
        }
        if (cw > width) {
            return 0;
        }
        std::copy(candidate.begin(), candidate.end(), path);
        path[candidate.size()] = 0;
        return 1;
    };
    std::vector<u16string> candidates;
    // For "/usr/share/doc/a.txt" the candidates run "/usr/share/.../a.txt", "/usr/.../a.txt",
    // "/.../a.txt" and ".../a.txt", so the file name stays whole as long as possible.
    const u16string tail = original.substr(lastSep);  // "/name"
    // Drop one more folder before the file name each round.
    for (size_t cut = lastSep; cut > 0;) {
        cut = original.rfind(kSep, cut - 1);
        if (cut == npos) {
            break;
        }
        candidates.push_back(original.substr(0, cut + 1) + u"..." + tail);
    }
    candidates.push_back(u"..." + tail);
    // Still too wide: cut the end of the whole path.
    u16string shortened = original;
    // Four units go each round, and at least 16 of the original remain: a path of 24 units is
    // tried with 20 and 16 before the dots. The size is tested first because the subtraction is
    // unsigned.
    while (shortened.size() >= 4 && shortened.size() - 4 >= 16) {
        shortened.resize(shortened.size() - 4);
        candidates.push_back(shortened + u"...");
    }
    // The first candidate that fits wins, so their order is the order of preference. A failed
    // measurement ends the search with path unchanged.
    for (const u16string& candidate : candidates) {
        const int taken = accept(candidate);
        if (taken != 0) {
            return taken > 0 ? TRUE : FALSE;
        }
    }
    // The last resort is written without measuring it; the fourth unit copied is the terminator.
    std::copy_n(u"...", 4, path);
    return TRUE;
}

// Removes the extension, hands it out with its dot and appends the new one if given: "/a/b.txt"
// with "bak" becomes "/a/b.bak" and reports ".txt". Empty paths and paths ending in a separator
// return 0 unchanged, but oldExtension is emptied even then.
int PathSplitExtension(CString& path, const WCHAR* newExtension, CString* oldExtension) {
    if (oldExtension) {
        oldExtension->Empty();
    }
    u16string s = path.str();
    if (s.empty() || s.back() == kSep) {
        return 0;
    }
    const size_t dot = lastDotAfterSep(s);
    if (dot != npos) {
        if (oldExtension) {
            *oldExtension = CString(s.substr(dot));
        }
        s.erase(dot);
    }
    const u16string_view ext = view(newExtension);
    if (!ext.empty()) {
        if (ext.front() != u'.') {
            s += u'.';
        }
        s += ext;
    }
    path = CString(std::move(s));
    return 1;
}

// Appends '/', whatever the name says. An empty path becomes the root, whereas AddBackslash leaves
// it empty.
void PathAddTrailingBackslash(CString& path) {
    if (path.IsEmpty() || path.str().back() != kSep) {
        path += kSep;
    }
}

CString GetExtensionNoDot(const CString& path) {
    const size_t dot = lastDotAfterSep(path.str());
    return dot == npos ? CString() : CString(path.str().substr(dot + 1));
}

CString GetExtensionWithDot(const CString& path) {
    const size_t dot = lastDotAfterSep(path.str());
    return dot == npos ? CString() : CString(path.str().substr(dot));
}

CString PathGetFileName(const CString& path) {
    return CString(fileNameOf(path.str()));
}

// "/a/b" gives "/a" and "/a" gives "/", as cutting at position 0 would lose the root. A bare name
// has no folder and gives an empty string.
CString PathGetFolder(const CString& path) {
    const size_t sep = path.str().rfind(kSep);
    if (sep == npos) {
        return CString();
    }
    return CString(path.str().substr(0, sep == 0 ? 1 : sep));
}

CString PathGetFolderWithSlash(const CString& path) {
    const size_t sep = path.str().rfind(kSep);
    if (sep == npos) {
        return CString();
    }
    return CString(path.str().substr(0, sep + 1));
}

// The folder part keeps its separator, so the new name can be appended directly; a path without a
// folder becomes just the new name.
int PathReplaceFileName(CString& path, const WCHAR* newName) {
    path = PathGetFolderWithSlash(path) + CString(newName);
    return 1;
}

// Only the last extension goes: "/a/b.tar.gz" gives "b.tar". A name such as ".profile" gives an
// empty title, since its only dot comes first.
CString PathGetTitle(const CString& path) {
    CString name = PathGetFileName(path);
    PathSplitExtension(name, nullptr, nullptr);
    return name;
}

// Expects a bare name, because separators are replaced as well: "a/b:c" becomes "a_b_c". Strict
// mode keeps only ASCII letters, digits, '-', '_' and '.', so spaces and accented letters turn
// into '_'. Replacement is unit for unit, so the length stays the same.
void MakeValidFileName(CString& path, BOOL strict) {
    u16string s = path.str();
    for (WCHAR& c : s) {
        const bool invalid = c < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
        const bool separator = c == u'/' || c == u'\\' || c == u':';
        const bool wildcard = c == u'*' || c == u'?';
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
        if (invalid || separator || wildcard || (strict && !plain)) {
            c = u'_';
        }
    }
    path = CString(std::move(s));
}

int IsFolderWithoutFiles(const WCHAR* path) {
    const u16string_view p = view(path);
    if (p.empty()) {
        return 0;
    }
    std::error_code ec;
    const fs::path folder = toFs(p);
    if (!fs::is_directory(folder, ec)) {
        return 0;
    }
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return 1;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        std::error_code typeEc;
        // Subfolders are not entered, so files inside them do not count. Whatever is not a
        // directory counts as a file, including an entry whose type cannot be read.
        if (!it->is_directory(typeEc)) {
            return 0;
        }
    }
    return 1;
}

// Swaps '=', ';' and the double quote for similar characters that leave the length unchanged:
// "a=b;c" becomes "a-b,c".
void TrimName(CString& name) {
    name.Trim();
    name.Replace(u'=', u'-');
    name.Replace(u';', u',');
    name.Replace(u'"', u'\'');
}

// Copies the file to the next free number beside it: with "report.001" and "report.007" present,
// "report.txt" is copied to "report.008". Gaps are not filled, and a failed copy leaves no target
// behind.
BOOL MakeNumberedBackup(const WCHAR* filePath) {
    const u16string_view given = view(filePath);
    if (given.empty()) {
        return FALSE;
    }
    const fs::path source = toFs(given);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        return FALSE;
    }
    const fs::path folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
    const std::string stem =
        source.has_extension() ? source.stem().string() : source.filename().string();

    // Only <stem>.<digits> counts; other extensions count as 0.
    long highest = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test guarantees at least one character after the dot, so digits below is not
        // empty and the index is valid.
        if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
            name[stem.size()] != '.') {
            continue;
        }
        const std::string digits = name.substr(stem.size() + 1);
        // Nine digits at most keep the value within a 32-bit int; longer numbers are ignored
        // rather than overflowing.
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(),
                                              [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        highest = std::max(highest, std::strtol(digits.c_str(), nullptr, 10));
    }
    // The next number would have ten digits, which the scan above does not count.
    if (highest >= 999999999) {
        return FALSE;
    }
    // Three digits are a minimum, not a limit: 999 is followed by 1000.
    const std::string number = platform::text::formatA("%03d", static_cast<int>(highest + 1));
    const fs::path target = folder / (stem + "." + number);

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return FALSE;
    }
    // The permission bits are read from the open descriptor, so they belong to the file being
    // copied even if its name is reused meanwhile.
    struct stat st {};
    ::fstat(in, &st);
    // O_EXCL: a file that appeared meanwhile is never overwritten.
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return FALSE;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // write may take fewer bytes than offered, so the rest is offered again; an interrupted
        // call is repeated.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) {
            break;
        }
    }
    // Write errors can surface as late as the flush or the close, so both results decide whether
    // the backup counts.
    if (ok && ::fsync(out) != 0) {
        ok = false;
    }
    ::close(in);
    if (::close(out) != 0) {
        ok = false;
    }
    // A partial copy would be counted as a backup by the next scan, so it is removed.
    if (!ok) {
        ::unlink(target.c_str());
        return FALSE;
    }
    return TRUE;
}

// --- Wrappers ---------------------------------------------------------------

int AddBackslash(CString* path) {
    // The functions from here on return 1 for success and 0 for failure. The new text is made in a
    // local string and checked, so a result that is too long leaves the caller's path as it was.
    if (!path || tooLong(*path)) {
        return 0;
    }
    u16string s = path->str();
    if (!s.empty() && s.back() != kSep) {
        s += kSep;
        if (!fits(s)) {
            return 0;
        }
        *path = CString(std::move(s));
    }
    return 1;
}

// The extension is appended as given, so it must bring its own dot. A path that already has one is
// refused with 0.
int AddExtension(CString* path, const WCHAR* extension) {
    if (!path || !extension || tooLong(*path)) {
        return 0;
    }
    u16string s = path->str();
    if (findExtension(s) != npos) {
        return 0;
    }
    s += extension;
    if (!fits(s)) {
        return 0;
    }
    *path = CString(std::move(s));
    return 1;
}

int AppendPath(CString* path, const WCHAR* more) {
    if (!path || !more || tooLong(*path)) {
        return 0;
    }
    u16string_view m(more);
    // combine would take a leading separator as an absolute path and drop the folder; without it,
    // "/a" and "/b" join to "/a/b".
    while (!m.empty() && m.front() == kSep) {
        m.remove_prefix(1);
    }
    u16string out;
    if (!combine(path->str(), m, &out)) {
        return 0;
    }
    *path = CString(std::move(out));
    return 1;
}

// The drive number is only checked for 0..25; each valid one gives the same single root.
int BuildRoot(CString* out, int drive) {
    if (!out || drive < 0 || drive > 25) {
        return 0;
    }
    *out = CString(u"/");
    return 1;
}

// An empty result is a success here: "a/.." gives an empty string, where CombinePath would give
// ".".
int CanonicalizePath(CString* out, const WCHAR* source) {
    if (!out || !source) {
        return 0;
    }
    u16string s = canonicalize(source);
    if (!fits(s)) {
        return 0;
    }
    *out = CString(std::move(s));
    return 1;
}

int CombinePath(CString* out, const WCHAR* folder, const WCHAR* file) {
    // One of the two may be null and then counts as empty; combine rejects two empty strings.
    if (!out || (!folder && !file)) {
        return 0;
    }
    u16string s;
    if (!combine(view(folder), view(file), &s)) {
        return 0;
    }
    *out = CString(std::move(s));
    return 1;
}

// Cuts unit by unit, where CompactPathToWidth drops whole folders. A candidate that cannot be
// measured is treated as too wide and the search goes on; only the first measurement can make the
// call fail.
int CompactPath(const foundation::TextWidthFn& measure, CString* path, int width) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const u16string original = path->str();
    int w = 0;
    if (!measureText(measure, original, &w)) {
        return 0;
    }
    if (w <= width) {
        return 1;
    }
    auto accept = [&](const u16string& candidate) {
        int cw = 0;
        if (!measureText(measure, candidate, &cw) || cw > width) {
            return false;
        }
        *path = CString(candidate);
        return true;
    };
    const size_t sep = original.rfind(kSep);
    const u16string tail = sep == npos ? u16string() : original.substr(sep);
    // Keep as much of the front as fits before ".../name".
    if (sep != npos) {
        // Testing before the decrement visits sep - 1 down to 0 without the unsigned counter
        // wrapping into the body.
        for (size_t keep = sep; keep-- > 0;) {
            if (accept(original.substr(0, keep) + u"..." + tail)) {
                return 1;
            }
        }
    }
    // Then the file name itself, cut from its end.
    const u16string name = fileNameOf(original);
    for (size_t keep = name.size(); keep-- > 0;) {
        if (accept(name.substr(0, keep) + u"...")) {
            return 1;
        }
    }
    *path = CString(u"...");
    return 1;
}

// Shortens by character count, with chars including the terminator. "/usr/share/doc/a.txt" with
// chars = 16 has room for 15: 6 units of the front, the dots and the 6 units of "/a.txt" give
// "/usr/s.../a.txt".
int CompactPathEx(CString* out, const WCHAR* source, unsigned chars, DWORD flags) {
    if (!out || !source || chars == 0 || chars > static_cast<unsigned>(foundation::kMaxPath)) {
        return 0;
    }
    const u16string s(source);
    const size_t room = chars - 1;  // characters without the terminator
    if (s.size() <= room) {
        *out = CString(s);
        return 1;
    }
    const size_t sep = s.rfind(kSep);
    const u16string tail = sep == npos ? s : s.substr(sep);
    if (tail.size() + 3 <= room) {
        *out = CString(s.substr(0, room - 3 - tail.size()) + u"..." + tail);
        return 1;
    }
    const u16string name = fileNameOf(s);
    // Room for fewer than three units gets only that many dots, and chars = 1 gives an empty
    // string.
    if (room >= 3) {
        *out = CString(name.substr(0, room - 3) + u"...");
    } else {
        *out = CString(u16string(u"...").substr(0, room));
    }
    return 1;
}

// Returns the length of the shared leading folders, compared exactly, case included. Only whole
// components count: "/usr/lib" and "/usr/local" agree up to "/usr/l", but the result is "/usr", 4.
int CommonPrefix(const WCHAR* first, const WCHAR* second, CString* out) {
    const u16string_view a = view(first);
    const u16string_view b = view(second);
    if (!first || !second) {
        if (out) {
            out->Empty();
        }
        return 0;
    }
    size_t last = 0;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        if (a[i] == kSep) {
            // A separator at position 0 is the root itself and is counted, so "/a" and "/b" share
            // "/".
            last = i == 0 ? 1 : i;
        }
        ++i;
    }
    // Matching that stops at the end of a component in both paths counts in full: "/usr/lib" and
    // "/usr/lib/x" give 8.
    const bool aEnds = i == a.size() || a[i] == kSep;
    const bool bEnds = i == b.size() || b[i] == kSep;
    if (aEnds && bEnds && i > 0) {
        last = i;
    }
    if (out) {
        *out = CString(a.substr(0, last));
    }
    return static_cast<int>(last);
}

// Lower-cases a path only if all its letters are upper case: "README.TXT" becomes "readme.txt",
// while "ReadMe" or a path without letters stays as it is and returns 0.
int MakePretty(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const u16string& s = path->str();
    bool hasUpper = false;
    for (WCHAR c : s) {
        if (platform::text::toUpper(c) != c) {
            return 0;  // already has lower-case letters
        }
        if (platform::text::toLower(c) != c) {
            hasUpper = true;
        }
    }
    if (!hasUpper) {
        return 0;
    }
    path->MakeLower();
    return 1;
}

// A path without spaces succeeds unchanged. The two added quotes count towards the length limit.
int QuoteSpaces(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    if (path->Find(u' ') >= 0) {
        u16string s = u"\"" + path->str() + u"\"";
        if (!fits(s)) {
            return 0;
        }
        *path = CString(std::move(s));
    }
    return 1;
}

// Works on the text alone and does not resolve "..", so both paths should be canonical. From the
// file "/a/b/c.txt" to "/a/d/e" the folders a, b and a, d, e share one component, which gives one
// step up and "../d/e". From the folder "/a" to "/a/b" it gives "./b".
int RelativePathTo(CString* out, const WCHAR* from, DWORD fromAttributes, const WCHAR* to,
                   DWORD toAttributes) {
    if (!out || !from || !to) {
        return 0;
    }
    u16string fromFolder(from);
    if (!(fromAttributes & foundation::kAttributeDirectory)) {
        const size_t sep = fromFolder.rfind(kSep);
        fromFolder = sep == npos ? u16string() : fromFolder.substr(0, sep == 0 ? 1 : sep);
    }
    const u16string_view target(to);
    const bool fromAbs = !fromFolder.empty() && fromFolder.front() == kSep;
    const bool toAbs = !target.empty() && target.front() == kSep;
    if (fromAbs != toAbs) {
        return 0;
    }
    const auto a = components(fromFolder);
    const auto b = components(target);
    size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) {
        ++common;
    }
    // Absolute paths always share the root, so "/a" to "/b" can still give "../b"; relative ones
    // need a common first folder.
    if (!fromAbs && common == 0) {
        return 0;  // nothing in common to start from
    }
    u16string s;
    if (common == a.size()) {
        s = u".";
    } else {
        for (size_t i = common; i < a.size(); ++i) {
            s += i == common ? u".." : u"/..";
        }
    }
    for (size_t i = common; i < b.size(); ++i) {
        s += kSep;
        s += b[i];
    }
    if (!fits(s)) {
        return 0;
    }
    *out = CString(std::move(s));
    return 1;
}

int RemoveBackslash(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const u16string& s = path->str();
    // The length test keeps the root from becoming empty. Only one separator is removed.
    if (s.size() > 1 && s.back() == kSep) {
        *path = CString(s.substr(0, s.size() - 1));
    }
    return 1;
}

int RemoveBlanks(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    path->Trim(u' ');
    return 1;
}

// Having no extension is a success. Because findExtension sets the rule, a dot in a folder name or
// before a space is left alone.
int RemoveExtension(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const size_t dot = findExtension(path->str());
    if (dot != npos) {
        *path = CString(path->str().substr(0, dot));
    }
    return 1;
}

// Goes one level up: "/a/b" becomes "/a", "/a" becomes "/", and a bare name becomes empty. The
// root and the empty path have nothing to remove and return 0.
int RemoveFileSpec(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const u16string& s = path->str();
    const size_t sep = s.rfind(kSep);
    if (sep == npos) {
        if (s.empty()) {
            return 0;
        }
        path->Empty();
        return 1;
    }
    if (sep == 0) {
        if (s.size() == 1) {
            return 0;
        }
        *path = CString(u"/");
        return 1;
    }
    *path = CString(s.substr(0, sep));
    return 1;
}

// Like AddExtension, it appends the text as given, dot included. A path without an extension
// simply gains one.
int RenameExtension(CString* path, const WCHAR* extension) {
    if (!path || !extension || tooLong(*path)) {
        return 0;
    }
    u16string s = path->str();
    const size_t dot = findExtension(s);
    if (dot != npos) {
        s.erase(dot);
    }
    s += extension;
    if (!fits(s)) {
        return 0;
    }
    *path = CString(std::move(s));
    return 1;
}

// Looks for a bare name in the current folder and then in the PATH folders; a name with a
// separator is only made absolute. Existence is the only test, so a folder of that name also
// matches.
int SearchAndQualify(const WCHAR* source, CString* out) {
    if (!source || !out || !*source) {
        return 0;
    }
    const u16string_view s(source);
    std::error_code ec;
    u16string result;
    if (s.find(kSep) == npos) {
        const fs::path here = fs::current_path(ec) / toFs(s);
        if (!ec && fs::exists(here, ec)) {
            result = fromFs(here);
        } else if (const char* pathList = std::getenv("PATH")) {
            const std::string list(pathList);
            size_t pos = 0;
            while (result.empty() && pos <= list.size()) {
                size_t next = list.find(':', pos);
                if (next == std::string::npos) {
                    next = list.size();
                }
                const std::string dir = list.substr(pos, next - pos);
                // Empty and relative PATH entries are skipped, so the result does not depend on
                // the current folder through them.
                if (!dir.empty() && dir.front() == '/') {
                    const fs::path candidate = fs::path(dir) / toFs(s);
                    std::error_code existsEc;
                    if (fs::exists(candidate, existsEc)) {
                        result = fromFs(candidate);
                    }
                }
                pos = next + 1;
            }
        }
    }
    if (result.empty()) {
        // A name found nowhere is not a failure: it is placed in the current folder, so success
        // does not prove that the file exists.
        const fs::path abs = fs::absolute(toFs(s), ec);
        if (ec) {
            return 0;
        }
        result = fromFs(abs);
    }
    result = canonicalize(result);
    if (!fits(result)) {
        return 0;
    }
    *out = CString(std::move(result));
    return 1;
}

// Keeps the last component together with a closing separator: "/a/b/" becomes "b/", where
// PathGetFileName would give an empty string. The root stays as it is.
int StripPath(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    u16string s = path->str();
    if (s.size() > 1) {
        const bool trailing = s.back() == kSep;
        if (trailing) {
            s.pop_back();
        }
        const size_t sep = s.rfind(kSep);
        if (sep != npos) {
            s = s.substr(sep + 1);
        }
        if (trailing) {
            s += kSep;
        }
        *path = CString(std::move(s));
    }
    return 1;
}

// A relative path has no root: it is emptied and 0 is returned, so here a failure does change the
// path.
int StripToRoot(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    if (!path->IsEmpty() && path->str().front() == kSep) {
        *path = CString(u"/");
        return 1;
    }
    path->Empty();
    return 0;
}

int UnquoteSpaces(CString* path) {
    if (!path || tooLong(*path)) {
        return 0;
    }
    const u16string& s = path->str();
    // Two characters are required so that a lone quote is not taken as both ends. One pair is
    // removed, and a path without a full pair succeeds unchanged.
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') {
        *path = CString(s.substr(1, s.size() - 2));
    }
    return 1;
}
