// Reads the tips of the tip-of-the-day file one at a time, from where the last one ended, and
// starts over at the beginning of the file at its end. A tip begins after ">" (a newline right
// after it is skipped) and ends at "<" followed by a newline; text outside tips is ignored.
// Inside a tip a newline reads as a space, "\n" as a line break, "\p" as a paragraph break
// (newlines right after either are skipped), a backslash before any other character stays, and
// a "<" not followed by a newline is dropped; trailing white space is removed. Each byte of the
// file is one character.
#pragma once

#include <cstdio>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CTipReader {
public:
    // The reader does not own the stream.
    explicit CTipReader(std::FILE* file) : m_file(file) {}

    // The next tip; FALSE with an empty tip when the file holds no complete tip (a whole pass
    // through it found none) or cannot be rewound (IsRewindFailed then tells).
    BOOL ReadNextTip(CString& tip);
    BOOL IsRewindFailed() const { return m_rewindFailed; }

private:
    // The next byte, rewinding once per pass at the end; -1 when a pass found nothing.
    int next();

    std::FILE* m_file;
    int m_pushed = -1;
    int m_rewinds = 0;
    BOOL m_rewindFailed = FALSE;
};
