// Helpers of the node tests: a node without audio work, chunk bytes built by
// hand from the saved layout (header: u64 length with the header, u32 tag of
// class << 16 | version), and save/load through memory streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/graph/nodes/audio_processor.h"
#include "platform/com/memory_stream.h"

namespace node_test {

using Bytes = std::vector<std::uint8_t>;

class PlainNode : public CAudioProcessor {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        if (sample)
            *sample = nullptr;
        return S_FALSE;
    }
    std::vector<CStreamInfo>& MutableInputsForTest() { return MutableInputs(); }
};

inline void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk: 12-byte header then the body.
inline Bytes Chunk(std::uint16_t classId, std::uint16_t version, const Bytes& body) {
    Bytes b;
    const std::uint64_t length = body.size() + 12;
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    PutU32(b, (static_cast<std::uint32_t>(classId) << 16) | version);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes RecordChunk(std::int32_t id, std::uint32_t channels, std::uint32_t enabled,
                         std::uint32_t word0, std::uint32_t word1) {
    Bytes v0;
    PutU32(v0, static_cast<std::uint32_t>(id));
    PutU32(v0, channels);
    PutU32(v0, enabled);
    PutU32(v0, word0);
    Bytes v1;
    PutU32(v1, word1);
    Bytes body = Chunk(0x2004, 0, v0);
    const Bytes second = Chunk(0x2004, 1, v1);
    body.insert(body.end(), second.begin(), second.end());
    return Chunk(0x2004, 1, body);
}

inline Bytes ListChunk(const std::vector<Bytes>& records) {
    Bytes body;
    PutU32(body, static_cast<std::uint32_t>(records.size()));
    for (const Bytes& r : records)
        body.insert(body.end(), r.begin(), r.end());
    return Chunk(0x2005, 0, body);
}

// The node body: name (count with its NUL, ANSI bytes), rate, second block
// figure, next identifier, input list, output list.
inline Bytes NodeBody(const std::string& name, std::uint32_t rate, std::uint32_t second,
                      std::int32_t next, const std::vector<Bytes>& inputs,
                      const std::vector<Bytes>& outputs) {
    Bytes body;
    PutU32(body, static_cast<std::uint32_t>(name.size() + 1));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    PutU32(body, rate);
    PutU32(body, second);
    PutU32(body, static_cast<std::uint32_t>(next));
    const Bytes in = ListChunk(inputs);
    const Bytes out = ListChunk(outputs);
    body.insert(body.end(), in.begin(), in.end());
    body.insert(body.end(), out.begin(), out.end());
    return body;
}

inline Bytes NodeChunk(const std::string& name, std::uint32_t rate, std::uint32_t second,
                       std::int32_t next, const std::vector<Bytes>& inputs,
                       const std::vector<Bytes>& outputs) {
    return Chunk(0x2003, 0, NodeBody(name, rate, second, next, inputs, outputs));
}

inline Bytes SaveToBytes(IPersistStreamInit* object) {
    platform::com::ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf());
    Bytes out;
    if (SUCCEEDED(object->Save(stream.Get(), TRUE)))
        platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}
inline Bytes SaveToBytes(CZrbPersistStream* object) {
    return SaveToBytes(static_cast<IPersistStreamInit*>(object));
}

inline HRESULT LoadFrom(IPersistStreamInit* object, const Bytes& bytes) {
    platform::com::ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf());
    return object->Load(stream.Get());
}
inline HRESULT LoadFrom(CZrbPersistStream* object, const Bytes& bytes) {
    return LoadFrom(static_cast<IPersistStreamInit*>(object), bytes);
}
inline HRESULT LoadFrom(CAudioProcessor& node, const Bytes& bytes) {
    return LoadFrom(node.GetPersistStream(), bytes);
}

}  // namespace node_test
