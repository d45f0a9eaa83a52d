/*
 * Adapts an IStream to plain file calls: each call forwards to the stream and records its outcome
 * in m_lastError. A success overwrites an earlier failure, so GetLastError has to be asked before
 * the next call. With a null stream every operation fails with E_FAIL.
 */
#include "foundation/persist/legacy_file.h"

CFile::CFile(IStream* stream) : m_stream(stream) {
    if (m_stream)
        m_stream->AddRef();
}

CFile::~CFile() {
    if (m_stream)
        m_stream->Release();
}

std::uint32_t CFile::Read(void* buffer, std::uint32_t count) {
    if (!m_stream || (!buffer && count != 0)) {
        m_lastError = m_stream ? E_POINTER : E_FAIL;
        return 0;
    }
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(buffer, count, &got);
    if (FAILED(hr)) {
        m_lastError = hr;
        return 0;
    }
    // A short read still hands back its bytes but counts as a fault: asking for 10 with 4 left
    // returns 4 and records STG_E_READFAULT.
    m_lastError = got == count ? S_OK : STG_E_READFAULT;
    return got;
}

HRESULT CFile::Write(const void* buffer, std::uint32_t count) {
    if (!m_stream)
        return m_lastError = E_FAIL;
    if (!buffer && count != 0)
        return m_lastError = E_POINTER;
    ULONG put = 0;
    HRESULT hr = m_stream->Write(buffer, count, &put);
    if (SUCCEEDED(hr) && put != count)
        hr = STG_E_WRITEFAULT;
    m_lastError = FAILED(hr) ? hr : S_OK;
    return m_lastError;
}

std::int64_t CFile::Seek(std::int64_t offset) {
    if (!m_stream) {
        m_lastError = E_FAIL;
        return -1;
    }
    ULARGE_INTEGER position{};
    const HRESULT hr = m_stream->Seek(MakeLargeInteger(offset), STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) {
        m_lastError = hr;
        return -1;
    }
    m_lastError = S_OK;
    return static_cast<std::int64_t>(position.QuadPart);
}
