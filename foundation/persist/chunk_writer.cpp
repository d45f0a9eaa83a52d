/*
 * Writes a chunk header whose length is known only at the end. Begin puts out a placeholder and
 * the tag, the owner writes the body and reports its size through AddLength, and End checks that
 * sum against the distance the stream moved before it patches the header.
 */
#include "foundation/persist/chunk_writer.h"

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"

CChunkWriter::CChunkWriter(IStream* stream) : m_stream(stream) {
    if (m_stream)
        m_stream->AddRef();
}

CChunkWriter::~CChunkWriter() {
    if (m_stream)
        m_stream->Release();
}

HRESULT CChunkWriter::Begin(std::uint16_t version, std::uint16_t classId) {
    if (!m_stream)
        return STG_E_INVALIDPOINTER;
    HRESULT hr = persist_io::GetPosition(m_stream, &m_start);
    if (FAILED(hr))
        return hr;
    const std::uint64_t placeholder = 8;
    hr = persist_io::WriteExact(m_stream, &placeholder, sizeof placeholder);
    if (FAILED(hr))
        return hr;
    m_length = 8;
    m_tag = persist_ids::MakeTag(classId, version);
    hr = persist_io::WriteExact(m_stream, &m_tag, sizeof m_tag);
    if (FAILED(hr))
        return hr;
    m_length = 12;
    return S_OK;
}

HRESULT CChunkWriter::End() {
    if (!m_stream)
        return STG_E_INVALIDPOINTER;
    std::uint64_t current = 0;
    HRESULT hr = persist_io::GetPosition(m_stream, &current);
    if (FAILED(hr))
        return hr;
    // With a start of 100 and a 20-byte body, m_length is 32 and the stream must stand at 132.
    // Uncounted bytes fail here, while the header still holds the placeholder.
    if (current - m_start != m_length)
        return STG_E_WRITEFAULT;
    hr = persist_io::SeekTo(m_stream, m_start);
    if (FAILED(hr))
        return hr;
    if (m_drop)
        return S_OK;
    hr = persist_io::WriteExact(m_stream, &m_length, sizeof m_length);
    if (FAILED(hr))
        return hr;
    return persist_io::SeekTo(m_stream, current);
}
