// Helpers of the node tests: a node without audio work, chunk bytes built by
// hand from the saved layout (header: u64 length with the header, u32 tag of
// class << 16 | version), and save/load through memory streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <deque>

#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/nodes/audio_processor.h"
#include "platform/com/memory_stream.h"

namespace node_test {

using Bytes = std::vector<std::uint8_t>;

// Takes samples without keeping them and has none to give. S_FALSE still passes SUCCEEDED, so a
// caller learns that nothing came from the null pointer or by comparing with S_OK.
class PlainNode : public CAudioProcessor {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        if (sample)
            *sample = nullptr;
        return S_FALSE;
    }
    // Returns a reference, so a test edits the list itself and not a copy.
    std::vector<CStreamInfo>& MutableInputsForTest() { return MutableInputs(); }
};

// A committed engine pool of float buffers, installed as the engine's
// allocator for the test's lifetime.
class EnginePool {
public:
    explicit EnginePool(LONG buffers = 16, LONG bytes = 16384) {
        IMemAllocator* raw = nullptr;
        CreateAudMemAllocator(&raw, "graph test");
        m_mem.Attach(raw);
        m_aud = m_mem.As<IAudMemAllocator>();
        // Asks for 16-byte alignment and no prefix. The default 16384 bytes hold 4096 floats per
        // buffer. The size has to be settled before Commit, which allocates the buffers.
        ALLOCATOR_PROPERTIES want{buffers, bytes, 16, 0}, got;
        m_mem->SetProperties(&want, &got);
        m_mem->Commit();
        SetEngineSampleAllocator(m_aud.Get());
    }
    // The body runs before the ComPtr members are destroyed, so the engine lets go of the
    // allocator while it still exists. It clears the setting whoever made it, so the lifetimes of
    // two pools must not overlap.
    ~EnginePool() { SetEngineSampleAllocator(nullptr); }
    CAudMemAllocator* Impl() const { return static_cast<CAudMemAllocator*>(m_mem.Get()); }

    // A sample of `buffers` chained buffers holding `values` in each (data
    // length = values × 4 bytes); the caller owns the reference.
    IMediaSample* Make(const std::vector<float>& values, std::uint32_t buffers = 1) {
        IMediaSample* s = nullptr;
        GetSampleBuffer(&s, buffers, "test");
        if (!s)
            return nullptr;
        // The length is in bytes: 256 values give 1024. The values must fit one buffer of the
        // pool.
        s->SetActualDataLength(static_cast<LONG>(values.size() * 4));
        // Room for eight pointers, so `buffers` may be at most 8.
        float* p[8];
        std::uint32_t n = buffers;
        GetChainPointers(s, p, &n, nullptr);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Each later buffer is shifted by 1000 to tell the chain's buffers apart: a value of
            // 0.5 becomes 0.5, 1000.5 and 2000.5 in buffers 0, 1 and 2.
            for (std::size_t i = 0; i < values.size(); ++i)
                p[k][i] = values[i] + static_cast<float>(k) * 1000.0f;
        }
        return s;
    }

private:
    platform::com::ComPtr<IMemAllocator> m_mem;
    platform::com::ComPtr<IAudMemAllocator> m_aud;
};

// The first `count` floats of a sample's first buffer.
inline std::vector<float> Floats(IMediaSample* s, std::size_t count) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    std::vector<float> v(count);
    // Copies without asking for the sample's actual data length, so `count` must stay within what
    // the buffer holds.
    std::memcpy(v.data(), p, count * 4);
    return v;
}

// A child node that hands out queued samples and keeps what it is given.
class ScriptNode : public CAudioProcessor {
public:
    ScriptNode(std::uint32_t inChannels = 2, std::uint32_t outChannels = 2) {
        AddInputStream(nullptr);
        AddOutputStream(nullptr);
        SetInputChannels(0, inChannels);
        SetOutputChannels(0, outChannels);
    }
    // Both lists own one reference per sample: `received` the one PutInput added, `outputs` the
    // one added by pass-through or given up by the test that queued the sample.
    ~ScriptNode() override {
        for (IMediaSample* s : received)
            s->Release();
        for (IMediaSample* s : outputs)
            if (s)
                s->Release();
    }
    // Records the sample before answering, so a test that sets `putResult` to a failure still
    // finds the call counted and the sample in `received`.
    HRESULT PutInput(std::uint32_t, IMediaSample* sample) override {
        ++puts;
        if (sample)
            sample->AddRef();
        received.push_back(sample);
        // Takes a second reference, because `received` and `outputs` each give up their own.
        if (passThrough) {
            sample->AddRef();
            outputs.push_back(sample);
        }
        return putResult;
    }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        ++gets;
        // A scripted result other than S_OK wins over the queue and leaves it untouched, so the
        // samples come out once `getResult` is S_OK again.
        if (getResult != S_OK) {
            *sample = nullptr;
            return getResult;
        }
        if (outputs.empty()) {
            *sample = nullptr;
            return S_FALSE;
        }
        *sample = outputs.front();
        // No Release here: the queue's reference passes to the caller.
        outputs.pop_front();
        return S_OK;
    }
    // With a scripted result other than S_OK the base class never sees the call; only the count
    // shows it.
    HRESULT Run() override {
        ++runs;
        return runResult == S_OK ? CAudioProcessor::Run() : runResult;
    }

    std::deque<IMediaSample*> outputs;
    std::vector<IMediaSample*> received;
    bool passThrough = false;
    HRESULT putResult = S_OK;
    HRESULT getResult = S_OK;
    HRESULT runResult = S_OK;
    int puts = 0;
    int gets = 0;
    int runs = 0;
};

// Writes the low byte first, whatever the host's byte order: 0x20040001 becomes 01 00 04 20.
inline void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk: 12-byte header then the body.
inline Bytes Chunk(std::uint16_t classId, std::uint16_t version, const Bytes& body) {
    Bytes b;
    // A body of 4 bytes gives a length of 16.
    const std::uint64_t length = body.size() + 12;
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    PutU32(b, (static_cast<std::uint32_t>(classId) << 16) | version);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds a record as an outer chunk around two inner ones of the same class: version 0 with four
// words, then version 1 with `word1` alone. The inner chunks take 12 + 16 = 28 and 12 + 4 = 16
// bytes, so the whole record is 12 + 44 = 56 bytes.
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

// The count comes first and the records follow unpadded, each already a complete chunk. An empty
// list is still a 16-byte chunk with count 0; one record of 56 bytes makes 72.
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
    // "Bus" is written as the count 4 and then the bytes 42 75 73 00.
    PutU32(body, static_cast<std::uint32_t>(name.size() + 1));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    PutU32(body, rate);
    PutU32(body, second);
    // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF.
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

// A failed save gives an empty result, not an error code. TRUE asks the object to clear its dirty
// flag, so a test of that flag must read it before saving.
inline Bytes SaveToBytes(IPersistStreamInit* object) {
    platform::com::ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf());
    Bytes out;
    if (SUCCEEDED(object->Save(stream.Get(), TRUE)))
        platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}
inline Bytes SaveToBytes(CZrbPersistStream* object) {
    // The cast selects the interface overload; without it the call would match this function again
    // and recurse without end.
    return SaveToBytes(static_cast<IPersistStreamInit*>(object));
}

// Loads from a new stream holding just `bytes` and returns Load's own result, so tests can check
// how damaged or shortened data is answered.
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

// An effects chain for bus and topology tests: one input and one output,
// no sample of its own; it records what it is told and answers the effect
// count and soft-synth test the test sets.
class FakeBusChain final : public CAudioProcessor, public IBusEffectsChain {
public:
    FakeBusChain() {
        AddInputStream(nullptr);
        AddOutputStream(nullptr);
    }
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = nullptr;
        return S_FALSE;
    }
    std::uint32_t CountEffects() override { return effects; }
    bool HasSoftSynth() override { return softSynth; }
    HRESULT SetSurroundConfig(CSurroundConfig* c) override {
        // Keeps the bare pointer without a reference, so the configuration must outlive any use of
        // `config`.
        config = c;
        return S_OK;
    }
    HRESULT ReleaseBuffers() override {
        ++releases;
        return S_OK;
    }
    HRESULT ChaseTo(std::int64_t tick) override {
        chasedTick = tick;
        return S_OK;
    }
    HRESULT CompleteLoad() override {
        ++completedLoads;
        return S_OK;
    }
    // Notes the request even when `requestResult` is a failure, so a test can count refused
    // requests too.
    HRESULT QueueOutputBytes(std::uint32_t frames, std::uint32_t flags) override {
        requests.push_back({frames, flags});
        return requestResult;
    }
    struct Request {
        std::uint32_t frames;
        std::uint32_t flags;
        // Lets tests compare whole request lists with EXPECT_EQ.
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    HRESULT requestResult = S_OK;
    std::uint32_t effects = 0;
    bool softSynth = false;
    CSurroundConfig* config = nullptr;
    int releases = 0;
    // Starts at -1 so that a chase to tick 0 differs from no chase at all; only the last tick is
    // kept.
    std::int64_t chasedTick = -1;
    int completedLoads = 0;
};

}  // namespace node_test
