// The recent-file list: the most recently used files, newest first, at most a given number, kept
// as string values "File1", "File2", ... of a key of the current user's registry. UI thread.
#pragma once

#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CRecentFileList {
public:
    // keyPath: below the current user's root; size: how many files the list keeps (at least 1).
    CRecentFileList(const CString& keyPath, int size);

    // Puts the file first; one already listed moves there, and the oldest beyond the size drops.
    void Add(LPCWSTR path);
    void Remove(int index);
    int GetSize() const { return static_cast<int>(m_files.size()); }
    int GetMaxSize() const { return m_maxSize; }
    const CString& operator[](int index) const { return m_files[static_cast<std::size_t>(index)]; }

    // Reads the values; missing or empty ones end the list.
    void ReadList();
    // Writes the list, removing values of entries it no longer has.
    void WriteList() const;

private:
    CString m_keyPath;
    int m_maxSize;
    std::vector<CString> m_files;
};
