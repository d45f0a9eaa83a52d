// Groove files (".grv"): any number of named groove patterns, one record after another, in the
// older fixed 74-byte layout (no header) or the newer variable layout after a 20-byte header.
// Reading checks every count against the bytes left; a change rewrites the whole file into a
// temporary file beside it and replaces the file by one rename, so a failure leaves the old file
// whole. Errors go to the groove error code. User-interface thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/commands/groove_pattern.h"

namespace groove_file {

inline constexpr std::size_t kOldRecordSize = 74;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kMaxNameBytes = 127;
inline constexpr std::int32_t kMaxOldEntries = 56;

// A byte source over a file or a memory block, with the position the readers need.
class Reader {
public:
    explicit Reader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // Reads up to n bytes; the number read.
    std::size_t Read(void* out, std::size_t n);
    std::size_t Tell() const { return m_at; }
    void Seek(std::size_t at) { m_at = std::min(at, m_bytes.size()); }
    std::size_t Left() const { return m_bytes.size() - m_at; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// True for a newer file (the position is then after the header and any extra header bytes);
// false for an older one (the position is restored, the version is 0).
bool ReadHeader(Reader& in, std::uint32_t* version);
void WriteHeader(std::vector<std::uint8_t>& out);
// The next pattern or none (end of file, an invalid older record, a short or inconsistent
// record; short reads set error 1). A ppq of 0 keeps the file's own resolution.
std::unique_ptr<GroovePattern> ReadOld(Reader& in, std::uint32_t ppq);
std::unique_ptr<GroovePattern> ReadNew(Reader& in, std::uint32_t ppq);
// Whether the older layout can hold the pattern (meter, entry count, steps).
bool FitsOldLayout(const GroovePattern& pattern);
// Appends the record; false (nothing written) when the layout cannot hold the pattern.
bool WriteOld(std::vector<std::uint8_t>& out, const GroovePattern& pattern);
bool WriteNew(std::vector<std::uint8_t>& out, const GroovePattern& pattern);

// Every pattern of a file image in order (reading stops at the first that cannot be read).
std::vector<std::unique_ptr<GroovePattern>> ReadAll(Reader& in, std::uint32_t ppq, bool* newer,
                                                    std::uint32_t* version);

}  // namespace groove_file

// The folder the groove files are taken from: the folder last browsed to, else the "GrooveFolder"
// user path.
std::u16string GetCurrentGrooveFolder();
void SetCurrentGrooveFolder(const std::u16string& folder);
// The folder, '/', and the file name with its extension replaced by ".grv".
std::u16string BuildGroovePath(const std::u16string& fileName);

// The first pattern of the file named `name` (case-sensitive), or none.
std::unique_ptr<GroovePattern> LoadGroovePattern(const std::u16string& path,
                                                 const std::u16string& name, std::uint32_t ppq);
// The non-empty names of the file's patterns, in file order.
std::vector<std::u16string> ListGroovePatternNames(const std::u16string& path);
void GrooveFileInfo(const std::u16string& path, const std::u16string* name, bool* exists,
                    bool* newer, bool* hasName);
// Asks with 16422/16423 whether the pattern may go into the older layout.
bool CanWriteOldFormat(const GroovePattern& pattern);
// Asks with 16431 before changing a file of a later version; false when the user cancels.
bool ConfirmNewerGrooveFile(std::uint32_t version, const std::u16string& path);
// Replaces the record of the pattern's name, or appends it; the whole file in the chosen layout.
bool SaveGroovePattern(const std::u16string& path, const GroovePattern& pattern, bool newer);
// Removes the records of the name; the file goes when none is left.
bool DeleteGroovePattern(const std::u16string& path, const std::u16string& name);
// The ".grv" files (extension compared without case) under the folder, recursively, by their
// paths relative to it, sorted.
std::vector<std::u16string> EnumerateGrooveFiles(const std::u16string& folder);
