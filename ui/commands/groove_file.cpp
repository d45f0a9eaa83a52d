/*
 * Reads, writes and edits files that hold a sequence of named groove patterns, in two layouts: the
 * older one is a run of fixed-size records with no header, the newer one starts with a header and
 * has records of varying length. Loading goes from ReadFileBytes through a Reader to ReadHeader,
 * whose result selects ReadNew or ReadOld for the records. Saving and deleting parse the file,
 * build a new image in memory and hand it to ReplaceFile. The low-level functions record an error
 * code, which the functions that load, list, save or delete patterns report or clear before they
 * return.
 */
#include "ui/commands/groove_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "foundation/text/string_helpers.h"
#include "platform/system/muldiv.h"
#include "platform/system/text.h"
#include "platform/ui/message_box.h"
#include "ui/shell/quorvane_app.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[16] = {'Q', 'u', 'o', 'r', 'v', 'a', 'n', 'e',
                             ' ', 'G', 'r', 'o', 'o', 'v', 'e', 0x1A};
constexpr std::uint32_t kCantWriteOldText = 16422, kLosesLengthsText = 16423,
                        kNewerFileText = 16431, kReplaceFailedText = 16433;

std::u16string g_currentFolder;

// A grid-relative time can come out below zero, for instance -3 on the first beat. It becomes 0
// here instead of wrapping to a huge unsigned gap.
std::int32_t GrooveFileClamp(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, 2147483647));
}

// Reads the low byte first, so 2C 01 gives 300. On a short read *v is left alone, but a single
// remaining byte has been consumed.
bool Get16(groove_file::Reader& in, std::uint16_t* v) {
    std::uint8_t b[2];
    if (in.Read(b, 2) != 2)
        return false;
    *v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Ticks from the start to beat i, where ppq counts ticks per quarter note: beat 3 at 480 with unit
// 8 is 3 * 480 * 4 / 8 = 720. A unit of 0 counts as 4.
std::int64_t BeatPosition(std::int64_t i, std::uint32_t ppq, std::uint32_t unit) {
    return i * ppq * 4 / (unit != 0 ? unit : 4);
}

// Converts gaps from one resolution to another, carrying the remainder.
void ConvertGaps(std::vector<GrooveEntry>& entries, std::uint64_t to, std::uint64_t from) {
    // The value of from must not be 0. Rounding each gap on its own would let the pattern drift,
    // so acc and done keep exact running totals. Gaps 1, 1, 1 from 192 to 480 become 2, 3, 2,
    // which is 7 of the exact 7.5.
    std::uint64_t acc = 0, done = 0;
    for (GrooveEntry& e : entries) {
        acc += std::uint64_t{e.gap} * to;
        const std::uint64_t gap = (acc - done) / from;
        done += gap * from;
        e.gap = static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, 0xFFFFFFFFu));
    }
}

// Only a regular file is read: a folder or a device under the name counts as a missing file.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::u16string& path) {
    const fs::path name(platform::text::toUtf8(path));
    std::error_code error;
    // A missing file and one that cannot be opened give nullopt with no error recorded, which lets
    // SaveGroovePattern create a new file quietly. Only a read that breaks off records error 1.
    if (!fs::is_regular_file(name, error))
        return std::nullopt;
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    char block[4096];
    // The last block is usually short: read() then fails, but gcount() still tells how many bytes
    // arrived, and they are kept.
    while (file.read(block, sizeof block) || file.gcount() > 0)
        bytes.insert(bytes.end(), block, block + file.gcount());
    if (file.bad()) {
        SetGrooveError(1);
        return std::nullopt;
    }
    return bytes;
}

// Writes the image into a temporary file beside the target and renames it over the target, so
// the old file stays whole until the new one is complete.
bool ReplaceFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
    const fs::path target(platform::text::toUtf8(path));
    // rename() cannot cross file systems, so the temporary file has to be in the target's own
    // folder. A bare file name means the working directory.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / "GRVXXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        SetGrooveError(2);
        return false;
    }
    std::size_t written = 0;
    // write() may take only part of the data or be interrupted by a signal, so the loop goes on
    // from where it stopped. Any other failure leaves written short, which the check below
    // catches.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data has to reach the disk before the rename, or a crash could leave the target name on
    // an incomplete file.
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(pattern.c_str());
        SetGrooveError(2);
        return false;
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
        ShowGrooveMessage(kReplaceFailedText, path, MB_OK | MB_ICONEXCLAMATION);
        SetGrooveError(2);
        return false;
    }
    return true;
}

bool SameName(const GroovePattern& p, const std::u16string& name) {
    return p.name == name;
}

}  // namespace

namespace groove_file {

// Gives fewer bytes than asked for at the end of the data, so callers compare the result; the
// record readers take 0 as a normal end. memcpy is skipped for 0 bytes because an empty vector may
// have a null data pointer.
std::size_t Reader::Read(void* out, std::size_t n) {
    const std::size_t take = std::min(n, Left());
    if (take)
        std::memcpy(out, m_bytes.data() + m_at, take);
    m_at += take;
    return take;
}

// Without a header the position goes back to where it was, because the bytes already read then
// belong to the first older-layout record. Version 0 stands for no header.
bool ReadHeader(Reader& in, std::uint32_t* version) {
    const std::size_t at = in.Tell();
    char magic[16];
    std::uint16_t v = 0, extra = 0;
    if (in.Read(magic, 16) == 16 && std::memcmp(magic, kMagic, 16) == 0 && Get16(in, &v) &&
        Get16(in, &extra) && extra <= in.Left()) {
        // The header gives the number of extra bytes to skip: with 6 of them, the first record of
        // a file starts at 16 + 2 + 2 + 6 = 26.
        in.Seek(in.Tell() + extra);
        if (version)
            *version = v;
        return true;
    }
    in.Seek(at);
    if (version)
        *version = 0;
    return false;
}

void WriteHeader(std::vector<std::uint8_t>& out) {
    out.insert(out.end(), kMagic, kMagic + 16);
    Put16(out, 1);
    Put16(out, 0);
}

// A record is beats, beat unit, eight 16-bit name characters and then one byte per step, at 192
// ticks per quarter note. Nothing left to read is the normal end; a partial record is error 1.
std::unique_ptr<GroovePattern> ReadOld(Reader& in, std::uint32_t ppq) {
    std::uint8_t r[kOldRecordSize];
    const std::size_t got = in.Read(r, kOldRecordSize);
    if (got == 0)
        return nullptr;
    if (got < kOldRecordSize) {
        SetGrooveError(1);
        return nullptr;
    }
    const std::uint32_t beats = r[0], unit = r[1];
    std::u16string name;
    bool visible = false;
    for (int i = 0; i < 8; ++i) {
        const char16_t c = static_cast<char16_t>(r[2 + 2 * i] | (r[3 + 2 * i] << 8));
        name.push_back(c);
        visible = visible || (c != u' ' && c != 0);
    }
    std::uint32_t sum = 0;
    int last = -1;
    for (int i = 0; i < kMaxOldEntries; ++i) {
        sum += r[18 + i];
        if (r[18 + i])
            last = i;
    }
    // The steps have to fill the pattern exactly: 6 beats of unit 8 need 6 * 768 / 8 = 576 ticks.
    // A record that fails these tests returns null with no error, which stops the callers' loops
    // just as the end of the data does.
    if (beats == 0 || unit == 0 || r[2] == 0 || !visible || sum != beats * 768 / unit || last < 0)
        return nullptr;
    while (!name.empty() && (name.back() == u' ' || name.back() == 0))
        name.pop_back();
    const std::uint32_t want = ppq != 0 ? ppq : 192;
    // Zero steps after the last non-zero one are padding, so only last + 1 entries are made.
    auto pattern = NewGroovePattern(want, beats, unit, last + 1, name);
    if (!pattern)
        return nullptr;
    for (int i = 0; i <= last; ++i)
        pattern->entries[static_cast<std::size_t>(i)].gap = r[18 + i];
    if (want != 192)
        ConvertGaps(pattern->entries, want, 192);
    return pattern;
}

// Record order: name length and bytes, resolution, beats, beat unit, flags, count, six settings if
// flagged, the entries, then comment length and bytes. A record cut short gives error 1 and null,
// while no bytes at all is the normal end.
std::unique_ptr<GroovePattern> ReadNew(Reader& in, std::uint32_t ppq) {
    std::uint16_t n = 0;
    std::uint8_t first[2];
    const std::size_t got = in.Read(first, 2);
    if (got == 0)
        return nullptr;
    if (got < 2) {
        SetGrooveError(1);
        return nullptr;
    }
    n = static_cast<std::uint16_t>(first[0] | (first[1] << 8));
    // A name longer than a pattern name may be, or longer than the bytes left, is not a record.
    if (n > kMaxNameBytes || n > in.Left()) {
        SetGrooveError(1);
        return nullptr;
    }
    std::string nameBytes(n, '\0');
    in.Read(nameBytes.data(), n);
    std::uint16_t filePpq = 0, beats = 0, unit = 0, flags = 0, count = 0;
    if (!Get16(in, &filePpq) || !Get16(in, &beats) || !Get16(in, &unit) || !Get16(in, &flags) ||
        !Get16(in, &count)) {
        SetGrooveError(1);
        return nullptr;
    }
    std::int32_t settings[6] = {};
    const bool hasSettings = (flags & GroovePattern::kHasSettings) != 0;
    if (hasSettings) {
        for (std::int32_t& s : settings) {
            std::uint16_t v = 0;
            if (!Get16(in, &v)) {
                SetGrooveError(1);
                return nullptr;
            }
            s = v;
        }
    }
    // The flags set one entry size for the whole record, from 1 to 5 bytes: 16-bit times, 8-bit
    // lengths and velocities make 2 + 1 + 1 = 4. kLengths16 is tested first because WriteNew sets
    // kLengths along with it.
    const std::size_t timeBytes = (flags & GroovePattern::kTimes16) ? 2 : 1;
    const std::size_t lengthBytes = (flags & GroovePattern::kLengths16) ? 2
                                    : (flags & GroovePattern::kLengths) ? 1
                                                                        : 0;
    const std::size_t velocityBytes = (flags & GroovePattern::kVelocities) ? 1 : 0;
    const std::size_t entryBytes = timeBytes + lengthBytes + velocityBytes;
    // The count is checked against the bytes left before anything is allocated for it.
    if (std::size_t{count} * entryBytes > in.Left() || filePpq == 0) {
        // A resolution of 0 is refused as well, since ConvertGaps would divide by it.
        SetGrooveError(1);
        return nullptr;
    }
    auto pattern =
        NewGroovePattern(filePpq, beats, unit, count, platform::text::fromAnsi(nameBytes));
    if (!pattern)
        return nullptr;
    pattern->flags = flags;
    if (hasSettings)
        std::copy(std::begin(settings), std::end(settings), std::begin(pattern->settings));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t b[5] = {};
        in.Read(b, entryBytes);
        GrooveEntry& e = pattern->entries[i];
        std::int64_t v;
        if (timeBytes == 2)
            v = (flags & GroovePattern::kGridRelative)
                    ? std::int64_t{static_cast<std::int16_t>(b[0] | (b[1] << 8))}
                    : std::int64_t{static_cast<std::uint16_t>(b[0] | (b[1] << 8))};
        else
            v = (flags & GroovePattern::kGridRelative)
                    ? std::int64_t{static_cast<std::int8_t>(b[0])}
                    : std::int64_t{b[0]};
        // Grid-relative times are signed distances from beat i: at resolution 96 and unit 4, -5 on
        // beat 2 gives 2 * 96 - 5 = 187.
        if (flags & GroovePattern::kGridRelative)
            v += BeatPosition(i, filePpq, unit);
        e.gap = static_cast<std::uint32_t>(GrooveFileClamp(v));
        const std::uint8_t* p = b + timeBytes;
        if (lengthBytes == 2)
            e.length = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
        else if (lengthBytes == 1)
            e.length = p[0];
        if (velocityBytes)
            e.velocity = p[lengthBytes];
    }
    // A ppq of 0 keeps the file's own resolution. Otherwise the resolution setting is scaled along
    // with the gaps: 120 going from 96 to 480 becomes 600.
    if (ppq != 0 && ppq != filePpq) {
        ConvertGaps(pattern->entries, ppq, filePpq);
        pattern->settings[GroovePattern::kResolution] = MulDiv(
            pattern->settings[GroovePattern::kResolution], static_cast<std::int32_t>(ppq), filePpq);
        pattern->ppq = ppq;
    }
    // The comment length is present even for an empty comment; without it the whole record is
    // rejected.
    std::uint16_t m = 0;
    if (!Get16(in, &m) || m > in.Left()) {
        SetGrooveError(1);
        return nullptr;
    }
    std::string commentBytes(m, '\0');
    in.Read(commentBytes.data(), m);
    pattern->comment = platform::text::fromAnsi(commentBytes);
    return pattern;
}

namespace {

// The older layout's steps; false when a step does not fit a byte.
bool OldSteps(const GroovePattern& pattern, std::vector<std::uint8_t>* steps) {
    if (pattern.ppq == 0)
        return false;
    // Carries the remainder as ConvertGaps does: gaps 1, 1, 1 at 480 give steps 0, 0, 1.
    std::uint64_t acc = 0, done = 0;
    for (const GrooveEntry& e : pattern.entries) {
        acc += std::uint64_t{e.gap} * 192;
        const std::uint64_t step = (acc - done) / pattern.ppq;
        // Only the low byte counts as done, so a step too large for a byte shows up in what is
        // left. A gap of 700 at 480 is step 280: 24 is taken, 256 remains and the pattern is
        // refused.
        done += (step % 256) * pattern.ppq;
        if ((acc - done) / pattern.ppq > 255)
            return false;
        if (steps)
            steps->push_back(static_cast<std::uint8_t>(step % 256));
    }
    return true;
}

}  // namespace

bool FitsOldLayout(const GroovePattern& pattern) {
    return pattern.beats < 256 && pattern.beatUnit < 256 && pattern.Count() <= kMaxOldEntries &&
           OldSteps(pattern, nullptr);
}

// The checks come before the first byte is added, so a false return leaves out unchanged.
bool WriteOld(std::vector<std::uint8_t>& out, const GroovePattern& pattern) {
    std::vector<std::uint8_t> steps;
    if (pattern.beats >= 256 || pattern.beatUnit >= 256 || pattern.Count() > kMaxOldEntries ||
        !OldSteps(pattern, &steps))
        return false;
    out.push_back(static_cast<std::uint8_t>(pattern.beats));
    out.push_back(static_cast<std::uint8_t>(pattern.beatUnit));
    // The name field has exactly eight characters: shorter names are filled with spaces, which
    // ReadOld strips, and longer ones are cut, so "Backbeat A" is stored as "Backbeat".
    for (std::size_t i = 0; i < 8; ++i) {
        const char16_t c = i < pattern.name.size() ? pattern.name[i] : u' ';
        Put16(out, c);
    }
    steps.resize(kMaxOldEntries, 0);
    out.insert(out.end(), steps.begin(), steps.end());
    return true;
}

bool WriteNew(std::vector<std::uint8_t>& out, const GroovePattern& pattern) {
    // These fields are 16 bits wide or less on disk; a value that does not fit is refused before
    // out is touched.
    const std::string name = platform::text::toAnsi(pattern.name);
    const std::string comment = platform::text::toAnsi(pattern.comment);
    if (name.size() > kMaxNameBytes || comment.size() > 0xFFFF || pattern.Count() > 0xFFFF ||
        pattern.ppq > 0xFFFF || pattern.ppq == 0 || pattern.beats > 0xFFFF ||
        pattern.beatUnit > 0xFFFF)
        return false;
    for (std::int32_t s : pattern.settings)
        if (s < 0 || s > 0xFFFF)
            return false;
    std::uint32_t flags = pattern.flags | GroovePattern::kHasSettings |
                          GroovePattern::kNewerLayout | GroovePattern::kGridRelative;
    // Finds the narrowest widths that hold every entry, or returns false if one cannot be stored
    // in this form. Single-byte times end at 127 in the relative form because ReadNew takes them
    // as signed, and at 255 in the plain form.
    const auto choose = [&](std::uint32_t* f) {
        *f &= ~(GroovePattern::kTimes16 | GroovePattern::kLengths | GroovePattern::kLengths16 |
                GroovePattern::kVelocities);
        const bool relative = (*f & GroovePattern::kGridRelative) != 0;
        for (std::int32_t i = 0; i < pattern.Count(); ++i) {
            const GrooveEntry& e = pattern.entries[static_cast<std::size_t>(i)];
            const std::int64_t v =
                relative ? std::int64_t{e.gap} - BeatPosition(i, pattern.ppq, pattern.beatUnit)
                         : std::int64_t{e.gap};
            if (v < 0 || v > (relative ? 32767 : 65535))
                return false;
            if (v > (relative ? 127 : 255))
                *f |= GroovePattern::kTimes16;
            if (e.length > 0xFFFF)
                return false;
            if (e.length != 0)
                *f |= GroovePattern::kLengths;
            if (e.length > 255)
                *f |= GroovePattern::kLengths16;
            if (e.velocity != 0)
                *f |= GroovePattern::kVelocities;
        }
        return true;
    };
    // The relative form is tried first and dropped when an entry lies before its beat: at
    // resolution 96 and unit 4, a gap of 90 in entry 1 gives 90 - 96 = -6, so the gaps are then
    // stored as they are.
    if (!choose(&flags)) {
        flags &= ~GroovePattern::kGridRelative;
        if (!choose(&flags))
            return false;
    }
    Put16(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put16(out, pattern.ppq);
    Put16(out, pattern.beats);
    Put16(out, pattern.beatUnit);
    Put16(out, flags & 0xFFFF);
    Put16(out, static_cast<std::uint32_t>(pattern.Count()));
    for (std::int32_t s : pattern.settings)
        Put16(out, static_cast<std::uint32_t>(s));
    const bool relative = (flags & GroovePattern::kGridRelative) != 0;
    for (std::int32_t i = 0; i < pattern.Count(); ++i) {
        const GrooveEntry& e = pattern.entries[static_cast<std::size_t>(i)];
        // This has to be the same value that choose measured, or it may not fit the width the
        // flags promise.
        const std::int64_t v =
            relative ? std::int64_t{e.gap} - BeatPosition(i, pattern.ppq, pattern.beatUnit)
                     : std::int64_t{e.gap};
        if (flags & GroovePattern::kTimes16)
            Put16(out, static_cast<std::uint32_t>(v));
        else
            out.push_back(static_cast<std::uint8_t>(v));
        if (flags & GroovePattern::kLengths16)
            Put16(out, e.length);
        else if (flags & GroovePattern::kLengths)
            out.push_back(static_cast<std::uint8_t>(e.length));
        if (flags & GroovePattern::kVelocities)
            out.push_back(e.velocity);
    }
    Put16(out, static_cast<std::uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return true;
}

// Stops at the first null, which may mean the end, an error or an unusable record, so the result
// holds the patterns read up to there. A ppq of 0 leaves each pattern in its own resolution.
std::vector<std::unique_ptr<GroovePattern>> ReadAll(Reader& in, std::uint32_t ppq, bool* newer,
                                                    std::uint32_t* version) {
    std::vector<std::unique_ptr<GroovePattern>> out;
    const bool isNewer = ReadHeader(in, version);
    if (newer)
        *newer = isNewer;
    while (auto p = isNewer ? ReadNew(in, ppq) : ReadOld(in, ppq))
        out.push_back(std::move(p));
    return out;
}

}  // namespace groove_file

// The fallback path is not stored in g_currentFolder, so it is asked for again on each call until
// SetCurrentGrooveFolder sets a folder. Without an application object the result is empty.
std::u16string GetCurrentGrooveFolder() {
    if (g_currentFolder.empty())
        if (CQuorvaneApp* app = GetQuorvaneApp()) {
            const CString& path = app->GetUserFolder(CQuorvaneApp::kGrooveFolder).GetCurrentPath();
            return std::u16string(path.GetString(), static_cast<std::size_t>(path.GetLength()));
        }
    return g_currentFolder;
}

void SetCurrentGrooveFolder(const std::u16string& folder) {
    g_currentFolder = folder;
}

std::u16string BuildGroovePath(const std::u16string& fileName) {
    std::u16string path = GetCurrentGrooveFolder();
    if (!path.empty() && path.back() != u'/')
        path.push_back(u'/');
    std::u16string name = fileName;
    // Only a dot after the last slash starts an extension: "swing/late.txt" ends as
    // "swing/late.grv", while "v1.2/late" keeps its folder name and becomes "v1.2/late.grv".
    const std::size_t slash = name.find_last_of(u'/');
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        name.resize(dot);
    return path + name + u".grv";
}

std::unique_ptr<GroovePattern> LoadGroovePattern(const std::u16string& path,
                                                 const std::u16string& name, std::uint32_t ppq) {
    auto bytes = ReadFileBytes(path);
    if (!bytes) {
        ReportGrooveError();
        return nullptr;
    }
    groove_file::Reader in(std::move(*bytes));
    const bool newer = groove_file::ReadHeader(in, nullptr);
    std::unique_ptr<GroovePattern> found;
    while (auto p = newer ? groove_file::ReadNew(in, ppq) : groove_file::ReadOld(in, ppq))
        if (SameName(*p, name)) {
            found = std::move(p);
            break;
        }
    ReportGrooveError();
    return found;
}

std::vector<std::u16string> ListGroovePatternNames(const std::u16string& path) {
    std::vector<std::u16string> names;
    if (auto bytes = ReadFileBytes(path)) {
        groove_file::Reader in(std::move(*bytes));
        for (const auto& p : groove_file::ReadAll(in, 0, nullptr, nullptr))
            if (!p->name.empty())
                names.push_back(p->name);
    }
    // Listing is silent: an error met on the way is dropped and the names found so far are
    // returned.
    ClearGrooveError();
    return names;
}

void GrooveFileInfo(const std::u16string& path, const std::u16string* name, bool* exists,
                    bool* newer, bool* hasName) {
    *exists = *newer = *hasName = false;
    if (auto bytes = ReadFileBytes(path)) {
        *exists = true;
        groove_file::Reader in(std::move(*bytes));
        // A null name matches any record, so hasName then tells whether a pattern could be read at
        // all.
        for (const auto& p : groove_file::ReadAll(in, 0, newer, nullptr))
            if (!name || SameName(*p, *name))
                *hasName = true;
    }
    ClearGrooveError();
}

bool CanWriteOldFormat(const GroovePattern& pattern) {
    if (!groove_file::FitsOldLayout(pattern)) {
        ShowGrooveMessage(kCantWriteOldText, std::u16string(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Lengths and velocities have no place in the older record. The first one found asks the
    // question and settles the answer, so it appears only once.
    for (const GrooveEntry& e : pattern.entries)
        if (e.length != 0 || e.velocity != 0)
            return ShowGrooveMessage(kLosesLengthsText, std::u16string(),
                                     MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
    return true;
}

bool ConfirmNewerGrooveFile(std::uint32_t version, const std::u16string& path) {
    // ReadHeader gives 0 for a file without a header and WriteHeader writes 1; neither needs a
    // question.
    if (version <= 1)
        return true;
    return ShowGrooveMessage(kNewerFileText, path, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

bool SaveGroovePattern(const std::u16string& path, const GroovePattern& pattern, bool newer) {
    std::vector<std::unique_ptr<GroovePattern>> existing;
    const auto bytes = ReadFileBytes(path);
    if (bytes) {
        groove_file::Reader in(*bytes);
        bool fileNewer = false;
        std::uint32_t version = 0;
        existing = groove_file::ReadAll(in, 0, &fileNewer, &version);
        ClearGrooveError();
        if (fileNewer && !ConfirmNewerGrooveFile(version, path))
            return false;
    }
    std::vector<std::uint8_t> out;
    if (newer)
        groove_file::WriteHeader(out);
    bool placed = false;
    bool ok = true;
    // The newer argument sets the layout for every record, so saving can move a whole file to the
    // other layout, and one pattern that does not fit it fails the save. After a failure the
    // remaining writes are skipped.
    const auto write = [&](const GroovePattern& p) {
        ok = ok && (newer ? groove_file::WriteNew(out, p) : groove_file::WriteOld(out, p));
    };
    // The new pattern takes the place of the first one of its name, and later duplicates are
    // dropped: a file with A, B, A saved with a new A becomes A, B.
    for (const auto& p : existing) {
        if (!placed && SameName(*p, pattern.name)) {
            write(pattern);
            placed = true;
        } else if (!SameName(*p, pattern.name)) {
            write(*p);
        }
    }
    if (!placed)
        write(pattern);
    if (!ok) {
        SetGrooveError(2);
        ReportGrooveError();
        return false;
    }
    const bool result = ReplaceFile(path, out);
    ReportGrooveError();
    return result;
}

bool DeleteGroovePattern(const std::u16string& path, const std::u16string& name) {
    const auto bytes = ReadFileBytes(path);
    if (!bytes) {
        SetGrooveError(2);
        ReportGrooveError();
        return false;
    }
    groove_file::Reader in(*bytes);
    bool newer = false;
    std::uint32_t version = 0;
    auto existing = groove_file::ReadAll(in, 0, &newer, &version);
    ClearGrooveError();
    if (newer && !ConfirmNewerGrooveFile(version, path))
        return false;
    std::vector<std::uint8_t> out;
    if (newer)
        groove_file::WriteHeader(out);
    bool found = false;
    std::size_t kept = 0;
    for (const auto& p : existing) {
        if (SameName(*p, name)) {
            found = true;
            continue;
        }
        // Records are re-written in the file's layout; one read from it always fits it again.
        if (!(newer ? groove_file::WriteNew(out, *p) : groove_file::WriteOld(out, *p))) {
            SetGrooveError(2);
            ReportGrooveError();
            return false;
        }
        ++kept;
    }
    // No match leaves the file untouched and reports no error.
    if (!found)
        return false;
    bool result;
    // An image with no patterns is not written; the file goes with its last pattern.
    if (kept == 0) {
        std::error_code error;
        result = fs::remove(fs::path(platform::text::toUtf8(path)), error);
        if (!result) {
            ShowGrooveMessage(kReplaceFailedText, path, MB_OK | MB_ICONEXCLAMATION);
            SetGrooveError(2);
        }
    } else {
        result = ReplaceFile(path, out);
    }
    ReportGrooveError();
    return result;
}

std::vector<std::u16string> EnumerateGrooveFiles(const std::u16string& folder) {
    std::vector<std::u16string> out;
    const fs::path root(platform::text::toUtf8(folder));
    std::error_code error;
    // A folder that cannot be opened gives an empty list, and an error while advancing ends the
    // walk with what was found so far.
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".grv")
            continue;
        // The path is relative with forward slashes, such as "swing/late.grv", which is a form
        // BuildGroovePath can join to the current folder.
        out.push_back(
            platform::text::fromUtf8(fs::relative(it->path(), root, error).generic_string()));
    }
    // Directory order is unspecified, so sorting gives a stable list.
    std::sort(out.begin(), out.end());
    return out;
}
