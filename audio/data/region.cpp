/*
 * Keeps a clip's block tied to a counted file record and fits it to the audio behind that record.
 * Copying, moving and rebinding keep one reference per block that names a record. The format and
 * length calls go from the record to its wave file; either may be null, and each method then gives
 * its own answer for silence.
 */
#include "audio/data/region.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"

CRegion::CRegion(const CRegion& other)
    : start(other.start),
      fileOffset(other.fileOffset),
      length(other.length),
      file(other.file),
      mark(other.mark),
      pair(other.pair) {
    if (file != nullptr) {
        file->AddRef();
    }
}

// The reference changes owner without touching the count; the source keeps its position and length
// but becomes silence.
CRegion::CRegion(CRegion&& other) noexcept
    : start(other.start),
      fileOffset(other.fileOffset),
      length(other.length),
      file(std::exchange(other.file, nullptr)),
      mark(other.mark),
      pair(other.pair) {}

CRegion& CRegion::operator=(const CRegion& other) {
    if (this != &other) {
        // Taken before the old one goes: both may name the same record.
        if (other.file != nullptr) {
            other.file->AddRef();
        }
        CFileRef* old = file;
        start = other.start;
        fileOffset = other.fileOffset;
        length = other.length;
        file = other.file;
        mark = other.mark;
        pair = other.pair;
        // Released last, once the block already names the new record.
        if (old != nullptr) {
            old->Release();
        }
    }
    return *this;
}

CRegion& CRegion::operator=(CRegion&& other) noexcept {
    // Without this test a self-move would put the pointer back and then release the reference the
    // block still relies on.
    if (this != &other) {
        CFileRef* old = file;
        start = other.start;
        fileOffset = other.fileOffset;
        length = other.length;
        file = std::exchange(other.file, nullptr);
        mark = other.mark;
        pair = other.pair;
        if (old != nullptr) {
            old->Release();
        }
    }
    return *this;
}

CRegion::~CRegion() {
    if (file != nullptr) {
        file->Release();
    }
}

// Taking the new reference first makes passing the current record harmless. Position, offset and
// length stay as they were, so the caller must set them to suit the new file.
void CRegion::SetFile(CFileRef* ref) {
    if (ref != nullptr) {
        ref->AddRef();
    }
    CFileRef* old = std::exchange(file, ref);
    if (old != nullptr) {
        old->Release();
    }
}

int CRegion::BindToFile(CAudDocument* document, const WCHAR* name) {
    CFileRef* ref = CFileRef::Open(document, name, true);
    if (ref == nullptr) {
        return 0;
    }
    CFileRef* old = std::exchange(file, ref);  // Open's reference is the block's
    if (old != nullptr) {
        old->Release();
    }
    start = 0;
    fileOffset = 0;
    IFile* wave = ref->GetFile();
    // CRiffWaveFile reports -1 while it has no format; the block then gets length 0.
    length = wave != nullptr ? std::max(wave->GetLength(), 0) : 0;
    return 1;
}

int CRegion::GetBlockFormat(void* buffer, std::int32_t size) const {
    IFile* wave = file != nullptr ? file->GetFile() : nullptr;
    if (wave == nullptr) {
        if (buffer != nullptr && size > 0) {
            std::memset(buffer, 0, static_cast<std::size_t>(size));
        }
        return 1;
    }
    return SUCCEEDED(wave->CopyFormat(buffer, size)) ? 1 : 0;
}

const WAVEFORMATEX* CRegion::GetBlockFormatPtr() const {
    IFile* wave = file != nullptr ? file->GetFile() : nullptr;
    return wave != nullptr ? wave->GetFormat() : nullptr;
}

int CRegion::SetBlockFormat(const WAVEFORMATEX* format) {
    IFile* wave = file != nullptr ? file->GetFile() : nullptr;
    if (wave == nullptr || format == nullptr) {
        return 0;
    }
    // CRiffWaveFile refuses a second format, so this works once, on a file opened for writing.
    return SUCCEEDED(wave->SetFormat(format)) ? 1 : 0;
}

int CRegion::ClipToFileLength(std::int32_t* cutStart, std::int32_t* cutLength) {
    IFile* wave = file != nullptr ? file->GetFile() : nullptr;
    if (wave == nullptr) {
        return 1;
    }
    // The cut outputs stay unwritten here, as they do when the block fits.
    if (fileOffset == -1) {
        return 0;
    }
    const std::int32_t fileLength = wave->GetLength();
    if (fileOffset > fileLength) {
        if (cutStart != nullptr) {
            *cutStart = start;
        }
        if (cutLength != nullptr) {
            *cutLength = length;
        }
        length = 0;
        return 0;
    }
    // Summed in 64 bits, since offset plus length can pass the 32-bit range. With start 1000,
    // offset 100, length 50 and a file of 120 frames, 20 are kept and the cut is 30 frames from
    // 1020.
    if (static_cast<std::int64_t>(fileOffset) + length > fileLength) {
        const std::int32_t kept = fileLength - fileOffset;
        if (cutStart != nullptr) {
            *cutStart = start + kept;
        }
        if (cutLength != nullptr) {
            *cutLength = length - kept;
        }
        length = kept;
        return 0;
    }
    return 1;
}
