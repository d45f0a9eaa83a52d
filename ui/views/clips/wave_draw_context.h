// CWaveDrawContext: what the waveform drawing of one clip keeps from piece to piece: the gain,
// the solid and dotted pens in the waveform colour, the lane geometry and the clip's mute
// envelope. One per clip drawn, on the drawer's stack; pens it made go with it.
#pragma once

#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

class CStream;

class CWaveDrawContext {
public:
    static constexpr float kMinGain = 1.0f;
    static constexpr float kMaxGain = 128.0f;

    // Finds the stream's mute envelope (null stream: none).
    explicit CWaveDrawContext(CStream* stream);
    ~CWaveDrawContext();
    CWaveDrawContext(const CWaveDrawContext&) = delete;
    CWaveDrawContext& operator=(const CWaveDrawContext&) = delete;

    // Gain limited to 1..128, the pens in the colour, the lanes of the rectangle.
    void Init(float gain, COLORREF colour, const RECT& rect);
    // The same with the caller's pens (solid and dotted, in the colour), which the context does
    // not delete.
    void Init(float gain, HPEN solid, HPEN dotted, const RECT& rect);
    BOOL IsInitialised() const { return m_penSolid != nullptr; }

    float m_fGain = 1.0f;
    HPEN m_penSolid = nullptr;
    HPEN m_penDotted = nullptr;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nCenterY = 0;
    std::int32_t m_nUpperLaneY = 0;
    std::int32_t m_nLowerLaneY = 0;
    CStream* m_pMuteStream = nullptr;

private:
    void DropPens();
    void SetLanes(const RECT& rect);
    bool m_ownsPens = false;
};
