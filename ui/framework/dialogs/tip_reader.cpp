/*
 * Extracts one tip at a time from a text where ">" opens a tip and "<" before a line break closes
 * it. ReadNextTip pulls characters from next(), which wraps to the start of the file once per
 * search and holds one pushed-back character, with -1 meaning none.
 */
#include "ui/framework/dialogs/tip_reader.h"

#include <string>

int CTipReader::next() {
    if (m_pushed >= 0) {
        const int c = m_pushed;
        m_pushed = -1;
        return c;
    }
    for (;;) {
        const int c = std::fgetc(m_file);
        if (c != EOF) return c;
        // A second end of file in one search means a whole pass without a complete tip.
        if (++m_rewinds > 1) return -1;
        if (std::fseek(m_file, 0, SEEK_SET) != 0) {
            m_rewindFailed = TRUE;
            return -1;
        }
        std::clearerr(m_file);
    }
}

BOOL CTipReader::ReadNextTip(CString& tip) {
    tip = CString(u"");
    m_rewinds = 0;
    m_rewindFailed = FALSE;
    if (!m_file) return FALSE;
    std::u16string text;
    auto skipNewlines = [this] {
        int c;
        while ((c = next()) == '\n') {
        }
        m_pushed = c;
    };
    // Outside a tip: up to its ">".
    for (;;) {
        const int c = next();
        if (c < 0) return FALSE;
        if (c == '>') break;
    }
    // A line break right after the ">" is not part of the tip.
    if (const int c = next(); c != '\n') m_pushed = c;
    for (;;) {
        const int c = next();
        if (c < 0) return FALSE;
        if (c == '<') {
            const int after = next();
            if (after == '\n') break;
            m_pushed = after;  // the "<" is dropped, what follows reads normally
            continue;
        }
        // Line breaks in the file become spaces; real ones are written as \n or \p, and file line
        // breaks following those are skipped.
        if (c == '\n') {
            text += u' ';
        } else if (c == '\\') {
            const int after = next();
            if (after == 'n') {
                text += u"\r\n";
                skipNewlines();
            } else if (after == 'p') {
                text += u"\r\n\r\n";
                skipNewlines();
            } else {
                // Other backslashes stay as text: "a\b" is kept whole.
                text += u'\\';
                m_pushed = after;
            }
        } else {
            // The unsigned step prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
            text += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
    }
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    tip = CString(text.c_str());
    return TRUE;
}
