// CProjMetrics: the counts a native project file carries ahead of the project
// itself (outputs, aux buses, tracks, audio folder) with the nested version
// record CDocCompatibility, so that a reader can judge a file before loading
// it. One process-wide record holds the metrics of the project last saved or
// being opened. User-interface thread.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"
#include "platform/system/cstring.h"

class CSeq;

class CDocCompatibility : public CZrbPersistObject {
public:
    CDocCompatibility();
    void CopyFrom(const CDocCompatibility& other);
    BOOL IsExcludedFromTOC() override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // The running program's values: its title, the project's title as the
    // project information, and the fixed format version texts.
    void Init(CSeq* seq);
    // Run on the record read from a file: `result` becomes 21, 20 (saved by
    // a newer program, with a warning left as the project's load message)
    // or 8 (needs a newer program to read it, with an error message).
    void CheckAfterLoad(CSeq* seq, std::int32_t* result) const;

    std::uint32_t reserved = 0;
    CString programTitle;
    CString projectInfo;
    CString savedByVersion;
    CString formatVersion;
    CString minimumReaderVersion;
};

class CProjMetrics : public CZrbPersistObject {
public:
    CProjMetrics();
    CProjMetrics(const CProjMetrics&) = delete;
    CProjMetrics& operator=(const CProjMetrics&) = delete;
    // Every field, the texts and the nested compatibility record.
    void CopyFrom(const CProjMetrics& other);

    BOOL IsExcludedFromTOC() override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // Every count 0, the lowest output reference 0x7FFFFFFF, texts empty.
    void Reset();
    // Fills the record from a live project; E_FAIL, record unchanged, when
    // the project has no audio document.
    HRESULT Collect(CSeq* seq);

    std::int32_t highestOutputRef = 0;
    std::int32_t lowestOutputRef = 0x7FFFFFFF;
    std::int32_t nodeCount = 0;
    std::int32_t outputCount = 0;
    std::uint32_t reserved1 = 0;
    std::int32_t legacyCountA = 0;
    std::int32_t auxCount = 0;
    std::uint32_t reserved2 = 0;
    std::int32_t trackCount = 0;
    std::uint32_t audioDocWord = 0;
    CString audioFolder;
    CDocCompatibility compatibility;
    std::uint32_t collected = 0;
    // The path of the file being opened; not stored.
    CString sourcePath;
    // Set by the opener, not stored: the project came out of a wave file,
    // and the caller's compatibility flag.
    BOOL fromWaveFile = 0;
    BOOL compatibilityFlag = 0;
};

// -1, 0 or 1 by the first two of the dotted (or comma-separated) numbers;
// a component without a following separator counts as -1.
int CompareVersionStrings(const CString& a, const CString& b);

// The metrics of the project last saved (copied by the project file root).
CProjMetrics& CurrentProjectMetrics();
