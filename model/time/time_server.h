// CTimeServer: a project's time server. It owns the project's tempo and meter
// maps, keeps the now position, the sample rate and the display timebase, and
// converts between seconds, UTicks, samples and reference time for every time
// value of the project, for the automation engine (ITimeConvert) and for
// MIDI-effect plug-ins (IMfxTempoMap, IMfxMeterMap, IMfxTimeConverter). It
// also arms the process-wide callback timers. Reference counting, conversions
// and the now position may be used from any thread; the maps are edited on
// the user-interface thread under the transport-pausing edit guard.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/mfx_maps.h"
#include "interfaces/time_server.h"

class CTempoMap;
class CMeterMap;
class ITimeMapProject;
struct CTempoEntry;

class CTimeServer final : public ITimeServer,
                          public IMfxTempoMap,
                          public IMfxMeterMap,
                          public IMfxTimeConverter {
public:
    static constexpr std::int32_t kDefaultSampleRate = 44100;
    static constexpr std::int32_t kDefaultTimebase = 960;

    // A new server with new maps, now 0, 44100 Hz, timebase 960 and one
    // reference. Null when memory runs out.
    static CTimeServer* Create();
    // A snapshot of the sequence's time server for undo records and commands:
    // its now, timebase and sample rate, and clones of its maps bound to the
    // new server. One reference; null without a source or when memory runs out.
    static CTimeServer* CreateCopy(ITimeMapProject* sequence);

    CTimeServer(const CTimeServer&) = delete;
    CTimeServer& operator=(const CTimeServer&) = delete;

    // IUnknown. A failed query leaves *ppv as it was.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ITimeConvert.
    std::int64_t ToUTicks(double lfSeconds, double lfStartSecond) override;
    double ToSeconds(std::int64_t llTick, std::int64_t llStartTick) override;
    HRESULT GetMidiRefTime(std::int64_t* prt) override;
    HRESULT GetMidiUTicks(std::int64_t* pllTicks) override;
    HRESULT SetSampleRate(std::int32_t lfSampleRate) override;
    std::int32_t GetSampleRate() override;
    std::int32_t RefTime2Sample(std::int64_t llRefTime) override;
    HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie,
                     std::int32_t nTimeoutMilisecs) override;

    // ITimeServer.
    HRESULT SetTimebase(std::int32_t ticksPerQuarter) override;
    std::int32_t GetTimebase() override;
    CTempoMap* GetTempoMap() override { return m_tempo; }
    CMeterMap* GetMeterMap() override { return m_meter; }
    HRESULT SetNow(double seconds) override;
    // Also IMfxTimeConverter's. E_POINTER for a null record, E_INVALIDARG
    // (record unchanged) when either format code is unknown.
    HRESULT ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) override;

    // IMfxTempoMap.
    std::int32_t TickToMilliseconds(std::int32_t tick) override;
    std::int32_t MillisecondsToTick(std::int32_t milliseconds) override;
    std::int32_t GetTicksPerQuarter() override;
    std::int32_t FindTempoIndexAtTick(std::int32_t tick) override;
    std::int32_t GetTempoEntryCount() override;
    HRESULT GetTempoEntry(std::int32_t index, std::int32_t* tick, std::int32_t* tempo) override;

    // IMfxMeterMap.
    HRESULT TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                      std::int32_t* tickInBeat) override;
    std::int32_t MbtToTick(std::int32_t measure, std::int32_t beat,
                           std::int32_t tickInBeat) override;
    std::int32_t FindMeterIndexAtTick(std::int32_t tick) override;
    std::int32_t GetMeterEntryCount() override;
    HRESULT GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                          std::int32_t* denominatorCode) override;

private:
    CTimeServer() = default;
    virtual ~CTimeServer();

    // Absolute conversions: seconds to UTicks and back.
    std::int64_t UTicksAt(double seconds) const;
    double SecondsAt(std::int64_t uticks) const;
    // The tempo entry the transport pins while it plays this server's
    // project; null when none is pinned.
    const CTempoEntry* PinnedTempoEntry() const;
    // While the engine plays this server's project, takes the playing
    // position as now.
    void RefreshNow(bool pendingNowFirst);

    std::atomic<ULONG> m_refs{0};
    CMeterMap* m_meter = nullptr;  // owned
    CTempoMap* m_tempo = nullptr;  // owned
    // Read by the play thread while the user-interface thread may set it.
    std::atomic<std::int64_t> m_now{0};
    std::atomic<std::int32_t> m_sampleRate{kDefaultSampleRate};
    std::atomic<std::int32_t> m_timebase{kDefaultTimebase};
};
