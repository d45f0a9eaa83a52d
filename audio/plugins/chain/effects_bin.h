// CEffectsBin: the effects chain of an audio bus. This form holds no
// plug-ins: the sample put into its input comes out of its output
// unchanged. Its saved chunk carries the node record, the chain's bypass
// flag, the plug-in count and the built-in EQ's placement. Owned by its bus;
// structure changes on the user-interface thread under the topology lock,
// PutInput/GetOutput on the rendering thread.
#pragma once

#include <cstdint>

#include "audio/graph/audio_bus.h"
#include "audio/graph/nodes/audio_processor.h"

class IAudioDocument;
struct IMediaSample;

class CEffectsBin final : public CAudioProcessor, public IBusEffectsChain {
public:
    // A chain with one input and one output of two channels, for the bus
    // busId. E_POINTER for a null out; out is written only on success.
    static HRESULT Create(CEffectsBin** out, IAudioDocument* document, std::int32_t busId);
    ~CEffectsBin() override;

    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;
    HRESULT Stop() override;
    IPersistStreamInit* GetPersistStream() override;

    std::int32_t GetEffectCount() const { return 0; }

    // IBusEffectsChain: no effects, so nothing to hand the format or the
    // song position to; the format is kept for the effects to come.
    std::uint32_t CountEffects() override { return 0; }
    bool HasSoftSynth() override { return false; }
    HRESULT SetSurroundConfig(CSurroundConfig* config) override;
    HRESULT ReleaseBuffers() override;
    HRESULT ChaseTo(std::int64_t tick) override;
    CSurroundConfig* GetSurroundConfig() const { return m_surround; }
    std::uint32_t IsBypassed() const { return m_bypassed; }
    void SetBypassed(std::uint32_t bypassed) { m_bypassed = bypassed ? 1 : 0; }
    // 0: the built-in EQ runs first, 1: last.
    std::uint32_t GetEqAtEnd() const { return m_eqAtEnd; }
    void SetEqAtEnd(std::uint32_t atEnd) { m_eqAtEnd = atEnd ? 1 : 0; }
    std::int32_t GetBusId() const { return m_busId; }

private:
    class CEffectsBinPersist : public CZrbPersistObject {
    public:
        explicit CEffectsBinPersist(CEffectsBin* bin);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    private:
        HRESULT ExchangeNodeAndCount(CPersistDDX* ddx);
        CEffectsBin* m_bin;
        // Whether the saved chain had the built-in EQ inserted.
        std::uint32_t m_eqInserted = 0;
    };

    CEffectsBin(IAudioDocument* document, std::int32_t busId);
    void DropHeld();

    IAudioDocument* m_document;
    std::int32_t m_busId;
    IMediaSample* m_held = nullptr;
    std::uint32_t m_bypassed = 0;
    std::uint32_t m_reserved = 0;
    std::uint32_t m_eqAtEnd = 0;
    CSurroundConfig* m_surround = nullptr;
    CEffectsBinPersist m_persist;
};

// With on, new aux and track buses get a CEffectsBin as their chain; with
// off, buses made afterwards have none.
void RegisterBusEffectsChains(bool on = true);
