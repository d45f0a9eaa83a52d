// CRecordPreviewEvent: the growing picture of an audio recording on its track, drawn from the
// peaks the audio engine's record source delivers while the take is written. Every preview
// reads the peaks into one shared buffer that the application prepares at start-up
// (InitRecordPreviewBuffer) and frees at exit (FreeRecordPreviewBuffer). User-interface thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/time/xtime.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

struct IAudioRecordSource;

class CRecordPreviewEvent {
public:
    // Screen colour of the picture's pen and brush when no colour of its own is given, and of
    // the shade over a preview without peaks.
    static constexpr int kWaveColour = 19;
    static constexpr int kShadeColour = 18;

    // laneCount 0: a lane per channel. start and length (48.16 ticks): where the recording
    // starts and how far the picture may reach. compensateLatency: the peaks are shifted by the
    // audio input's latency. colour: the picture's own colour (the recording track's); 0 for
    // the screen colour kWaveColour.
    CRecordPreviewEvent(IAudioRecordSource* source, std::int32_t laneCount, std::int64_t start, std::int64_t length,
                        BOOL compensateLatency, COLORREF colour = 0);
    CRecordPreviewEvent(const CRecordPreviewEvent& other);
    CRecordPreviewEvent& operator=(const CRecordPreviewEvent&) = delete;
    virtual ~CRecordPreviewEvent();

    // Starts the picture: creates the pen and brush, asks the source for its channels and
    // first sample. 1 without a source, with enable 0 or when started already; a failing
    // call's status; else 0.
    HRESULT CreateGdiObjects(BOOL enable);
    // Tells the source the picture is over: 1 without a source or when not started; else the
    // source's status (0: stopped).
    HRESULT Stop();
    HRESULT SetExtent(std::int64_t start, std::int64_t length);
    // One peak's duration in 100-ns units; 0 without a source.
    std::int64_t GetPeakPeriod() const;

    // Draws the span from..to into the rectangle: a shade without peaks, else the waveform, a
    // lane per channel. *end: how far the picture reached. E_INVALIDARG for a span that ends
    // before the recording starts; else the status of the peak read (0 when nothing needed
    // reading).
    HRESULT Draw(HDC dc, const RECT& rect, const CXTime& from, const CXTime& to, CXTime* end);

    // Where the recording starts and how far the picture may reach (48.16 ticks).
    std::int64_t GetStart() const { return m_start; }
    std::int64_t GetLength() const { return m_length; }
    BOOL IsStarted() const { return m_started; }
    std::int32_t GetLaneCount() const { return m_laneCount; }
    std::int64_t GetLatency() const { return m_latency; }
    // The colour the pen and brush are made in.
    COLORREF GetColour() const;

private:
    std::int64_t m_start;
    std::int64_t m_length;
    IAudioRecordSource* m_source;
    std::int32_t m_channels = 1;
    std::int32_t m_laneCount;
    std::int64_t m_firstSample = 0;
    BOOL m_started = FALSE;
    std::int64_t m_latency = 0;
    COLORREF m_colour = 0;
    HPEN m_pen = nullptr;
    HBRUSH m_brush = nullptr;
};

// The shared peak buffer: sized for the virtual screen's width at start-up, grown when a
// drawing needs more, emptied at exit. Both answer 0.
HRESULT InitRecordPreviewBuffer();
HRESULT FreeRecordPreviewBuffer();
// The buffer's size in values (tests).
std::size_t GetRecordPreviewBufferSize();
