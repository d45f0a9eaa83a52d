/*
 * Filters texts by category mask and appends them to a buffered file, with one mutex guarding the
 * file, the category maps and the session depth. RegisterCategory supplies the id that the other
 * calls look up in the mask map. WriteText needs an open file but no session; ending the outermost
 * session flushes the buffer.
 */
#include "platform/com/trace_log.h"

#include <string>

#include "platform/com/class_registry.h"
#include "platform/system/text.h"

namespace platform::com {

CTraceLog::~CTraceLog() {
    if (m_file) std::fclose(m_file);
}

HRESULT CTraceLog::OpenFile(LPCWSTR fileName, DWORD flags) {
    if (!fileName) return E_POINTER;
    const std::string path = platform::text::toUtf8(fileName);
    std::lock_guard hold(m_lock);
    // The old file is closed even if the new one then fails to open, and writes are refused until
    // a later OpenFile succeeds.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_file = std::fopen(path.c_str(), (flags & kReplace) ? "wb" : "ab");
    if (!m_file) return E_FAIL;
    // Texts come line by line: a larger buffer keeps the writes to the system few.
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    return S_OK;
}

HRESULT CTraceLog::RegisterCategory(LPCWSTR name, DWORD* id) {
    if (!id) return E_POINTER;
    std::lock_guard hold(m_lock);
    if (!name) {
        *id = 0;
        return S_OK;
    }
    // Id 0 is the default category, so names get 1, 2 and so on; entries are never removed, so the
    // size cannot repeat an id. A known name keeps its id and mask.
    const auto [at, added] = m_ids.emplace(name, static_cast<DWORD>(m_ids.size() + 1));
    if (added) m_masks[at->second] = m_masks[0];
    *id = at->second;
    return S_OK;
}

// The caller must hold m_lock, which is not recursive and so cannot be taken again here.
bool CTraceLog::enabledLocked(DWORD id, DWORD level) const {
    const auto at = m_masks.find(id);
    return at != m_masks.end() && (at->second & level) != 0;
}

HRESULT CTraceLog::IsEnabled(DWORD id, DWORD level) {
    std::lock_guard hold(m_lock);
    if (!m_masks.count(id)) return E_INVALIDARG;
    return enabledLocked(id, level) ? S_OK : S_FALSE;
}

HRESULT CTraceLog::SetCategoryMask(DWORD id, DWORD mask) {
    std::lock_guard hold(m_lock);
    const auto at = m_masks.find(id);
    if (at == m_masks.end()) return E_INVALIDARG;
    // Changing id 0 leaves named categories already registered as they were, since each holds its
    // own copy of the mask.
    at->second = mask;
    return S_OK;
}

HRESULT CTraceLog::BeginSession() {
    std::lock_guard hold(m_lock);
    ++m_sessions;
    return S_OK;
}

HRESULT CTraceLog::EndSession() {
    std::lock_guard hold(m_lock);
    if (m_sessions == 0) return E_UNEXPECTED;
    // The depth has already dropped when the flush fails, so the session is over even on E_FAIL.
    if (--m_sessions == 0 && m_file && std::fflush(m_file) != 0) return E_FAIL;
    return S_OK;
}

HRESULT CTraceLog::WriteText(DWORD id, DWORD level, LPCWSTR text) {
    std::lock_guard hold(m_lock);
    const auto mask = m_masks.find(id);
    if (mask == m_masks.end()) return E_INVALIDARG;
    if (!m_file) return E_UNEXPECTED;
    // With mask 15, level 4 passes, while level 16 has no bit in common and gives S_FALSE.
    if ((mask->second & level) == 0) return S_FALSE;
    if (!text) return S_OK;
    // One byte per character: a character that does not fit in a byte cannot be kept.
    char bytes[4096];
    const WCHAR* c = text;
    // A text of 5000 characters goes out as pieces of 4096 and 904, under one hold of the lock so
    // that texts do not mix.
    for (std::size_t left = std::char_traits<WCHAR>::length(text); left > 0;) {
        const std::size_t used = left < sizeof bytes ? left : sizeof bytes;
        for (std::size_t i = 0; i < used; ++i) bytes[i] = c[i] <= 0xFF ? static_cast<char>(c[i]) : '?';
        // The object's lock already keeps other writers out of the file.
        if (fwrite_unlocked(bytes, 1, used, m_file) != used) return E_FAIL;
        c += used;
        left -= used;
    }
    return S_OK;
}

HRESULT RegisterTraceLogClass() {
    // The static keeps the first result, so a failed registration is not tried again.
    static const HRESULT result = [] {
        ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(&CreateComObject<CTraceLog>);
        return factory ? RegisterClassFactory(CLSID_TraceLog, factory.Get()) : E_OUTOFMEMORY;
    }();
    return result;
}

}  // namespace platform::com
