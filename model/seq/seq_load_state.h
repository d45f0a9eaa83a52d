// Process-wide loading state of the project data: the sequence whose file
// is being read (set by the project open code for the duration of a load)
// and the import nesting counter that bulk producers of events raise while
// they add events, so that the stream stores them raw (no merging, no window
// growth). The counter is interlocked; the pointer is set and read on the
// thread that edits projects.
#pragma once

#include <atomic>
#include <cstdint>

class CSeq;

// The sequence being loaded, or null.
CSeq* GetSeqBeingLoaded();
void SetSeqBeingLoaded(CSeq* seq);
void ClearSeqBeingLoaded();

// The current import nesting depth.
std::uint32_t GetImportNesting();

// Raises the import nesting counter for the length of a scope.
class CImportNestingScope {
public:
    CImportNestingScope();
    ~CImportNestingScope();
    CImportNestingScope(const CImportNestingScope&) = delete;
    CImportNestingScope& operator=(const CImportNestingScope&) = delete;
};

// Marks a sequence as being loaded for the length of a scope and restores
// the previous one afterwards.
class CSeqLoadingScope {
public:
    explicit CSeqLoadingScope(CSeq* seq);
    ~CSeqLoadingScope();
    CSeqLoadingScope(const CSeqLoadingScope&) = delete;
    CSeqLoadingScope& operator=(const CSeqLoadingScope&) = delete;

private:
    CSeq* m_previous;
};
