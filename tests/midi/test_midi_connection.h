// A whole MIDI parameter connection made of the shared base alone: the engine
// notifications answer S_OK, and the protected fields can be read. For the
// tests of the base; test thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/connections/base_midi_connection.h"
#include "model/automation/passive_notifications.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace vexil_test {

// A memory stream holding the bytes, positioned at its start.
inline platform::com::ComPtr<IStream> McStreamOf(const std::vector<std::uint8_t>& bytes) {
    platform::com::ComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    ULONG put = 0;
    if (stream && !bytes.empty())
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put);
    LARGE_INTEGER zero{};
    if (stream)
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Everything the stream holds.
inline std::vector<std::uint8_t> McBytesOf(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> out(stat.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!out.empty())
        stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
    return out;
}

class McConnection final : public CPassiveNotifications<CBaseMidiConnection> {
public:
    McConnection() = default;
    bool failAttributes = false;

    HRESULT GetParameterAttributes(GUID* type, std::uint32_t* number) override {
        return failAttributes ? E_FAIL : CBaseMidiConnection::GetParameterAttributes(type, number);
    }

    std::int32_t Toggle() const { return m_toggleValue; }
    double DeadZone() const { return m_deadZone; }
    std::int32_t MinLevel() const { return m_minLevel; }
    std::int32_t MaxLevel() const { return m_maxLevel; }
};

}  // namespace vexil_test
