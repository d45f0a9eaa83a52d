// Test doubles for the neighbours of the time values and the time maps: a
// time server that owns a tempo map and a meter map and converts with plain
// arithmetic over the tempo entries, a sequencer engine, and a project. Used
// on the test's thread only.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interfaces/tempo_map_engine.h"
#include "interfaces/time_map_project.h"
#include "interfaces/time_server.h"
#include "interfaces/time_server_engine.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_map_engine.h"
#include "model/time/time_server_engine.h"

namespace vexil_test {

// Owned by the test (Release never deletes); counts references and
// conversions so that tests can see what a time value asked of it.
class FakeTimeServer final : public ITimeServer {
public:
    FakeTimeServer() : m_tempo(CTempoMap::Create(this)), m_meter(CMeterMap::Create(this)) {}
    ~FakeTimeServer() {
        CMeterMap::Delete(m_meter);
        CTempoMap::Delete(m_tempo);
    }
    FakeTimeServer(const FakeTimeServer&) = delete;
    FakeTimeServer& operator=(const FakeTimeServer&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<ITimeConvert>() ||
            riid == platform::com::uuidof<ITimeServer>()) {
            *ppv = static_cast<ITimeServer*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // Times read from a stream may be anything: the arithmetic on them is
    // done wide and held to the 64-bit range.
    static std::int64_t Clamped(__int128 v) {
        return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : std::int64_t(v);
    }

    // Absolute positions through the tempo entries: the entry in force,
    // then linear within it.
    std::int64_t UTicksAt(double seconds) const {
        const CTempoEntry& e = *m_tempo->GetEntry(m_tempo->FindEntryBySeconds(seconds));
        const double quarters =
            (seconds * 1e6 - e.microseconds) / double(TempoToMicrosPerQuarter(e.tempo));
        return Clamped(__int128(e.tick) * 65536 + std::llround(quarters * 62914560.0));
    }
    double SecondsAt(std::int64_t uticks) const {
        const std::int32_t tick = std::int32_t((uticks >> 16) + ((uticks >> 15) & 1));
        const CTempoEntry& e = *m_tempo->GetEntry(m_tempo->FindEntryByTick(tick));
        return double(__int128(uticks) - __int128(e.tick) * 65536) *
                   (double(TempoToMicrosPerQuarter(e.tempo)) * 1e-6) / 62914560.0 +
               e.seconds;
    }

    std::int64_t ToUTicks(double lfSeconds, double lfStartSecond) override {
        ++conversions;
        return Clamped(__int128(UTicksAt(lfStartSecond + lfSeconds)) -
                       (lfStartSecond != 0.0 ? UTicksAt(lfStartSecond) : 0));
    }
    double ToSeconds(std::int64_t llTick, std::int64_t llStartTick) override {
        ++conversions;
        return SecondsAt(Clamped(__int128(llStartTick) + llTick)) -
               (llStartTick != 0 ? SecondsAt(llStartTick) : 0.0);
    }
    HRESULT GetMidiRefTime(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetMidiUTicks(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::int32_t rate) override {
        sampleRate = rate;
        return S_OK;
    }
    std::int32_t GetSampleRate() override { return sampleRate; }
    std::int32_t RefTime2Sample(std::int64_t) override { return 0; }
    HRESULT SetTimer(ITimerCallback*, void*, std::int32_t) override { return E_NOTIMPL; }

    HRESULT SetTimebase(std::int32_t ticksPerQuarter) override {
        timebase = ticksPerQuarter;
        return S_OK;
    }
    std::int32_t GetTimebase() override { return timebase; }
    CTempoMap* GetTempoMap() override { return m_tempo; }
    CMeterMap* GetMeterMap() override { return m_meter; }
    HRESULT SetNow(double) override { return E_NOTIMPL; }
    HRESULT ConvertMfxTime(MfxTimeRecord*, std::uint32_t) override { return E_NOTIMPL; }

    CTempoMap& tempo() { return *m_tempo; }
    CMeterMap& meter() { return *m_meter; }

    // Deliberately unchecked, so that tests can hand the maps a rate or a
    // timebase of 0.
    std::int32_t sampleRate = 44100;
    std::int32_t timebase = 960;
    // Engine threads bind times to the server too.
    std::atomic<ULONG> refs{0};
    int conversions = 0;

private:
    CTempoMap* m_tempo;
    CMeterMap* m_meter;
};

// Registers itself as the engine for its lifetime.
class FakeTempoMapEngine final : public ITempoMapEngine {
public:
    FakeTempoMapEngine() { SetTempoMapEngine(this); }
    ~FakeTempoMapEngine() { SetTempoMapEngine(nullptr); }
    FakeTempoMapEngine(const FakeTempoMapEngine&) = delete;
    FakeTempoMapEngine& operator=(const FakeTempoMapEngine&) = delete;

    ITimeServer* GetActiveTimeServer() override { return activeServer; }
    bool IsPlaying() override { return playing; }
    std::int32_t GetActiveSyncMode() override { return syncMode; }
    std::int32_t GetActiveNowTick() override { return nowTick; }
    void SetCoreTempo(std::int32_t tempo) override { coreTempos.push_back(tempo); }
    void SetClockTempoRatio(std::uint32_t ratio) override { clockRatios.push_back(ratio); }
    std::int32_t GetCountInMeterIndex() override { return countInMeterIndex; }

    ITimeServer* activeServer = nullptr;
    bool playing = false;
    std::int32_t syncMode = 0;
    std::int32_t nowTick = 0;
    std::int32_t countInMeterIndex = -1;
    std::vector<std::int32_t> coreTempos;
    std::vector<std::uint32_t> clockRatios;
};

// The engine as time servers see it; registers itself for its lifetime.
class FakeTimeServerEngine final : public ITimeServerEngine {
public:
    FakeTimeServerEngine() { SetTimeServerEngine(this); }
    ~FakeTimeServerEngine() { SetTimeServerEngine(nullptr); }
    FakeTimeServerEngine(const FakeTimeServerEngine&) = delete;
    FakeTimeServerEngine& operator=(const FakeTimeServerEngine&) = delete;

    ITimeServer* GetActiveTimeServer() override { return activeServer; }
    bool IsPlaying() override { return playing; }
    std::int32_t GetActiveSyncMode() override { return 0; }
    std::int32_t GetActiveNowTick() override { return nowTick; }
    void SetCoreTempo(std::int32_t) override {}
    void SetClockTempoRatio(std::uint32_t) override {}
    std::int32_t GetCountInMeterIndex() override { return -1; }
    bool GetTempoEntryOverride(std::int32_t* tempoIndex) override {
        *tempoIndex = pinnedTempoIndex;
        return pinned;
    }
    bool GetPendingNow(std::int64_t* nowUTicks) override {
        *nowUTicks = pendingNow;
        return hasPendingNow;
    }
    bool GetMeterEntryOverride(std::int32_t* meterIndex) override {
        *meterIndex = pinnedMeterIndex;
        return meterPinned;
    }

    ITimeServer* activeServer = nullptr;
    bool playing = false;
    std::int32_t nowTick = 0;
    bool pinned = false;  // the tempo entry override flag
    std::int32_t pinnedTempoIndex = 0;
    bool hasPendingNow = false;
    std::int64_t pendingNow = 0;
    bool meterPinned = false;  // the meter entry override flag
    std::int32_t pinnedMeterIndex = 0;
};

class FakeTimeMapProject final : public ITimeMapProject {
public:
    explicit FakeTimeMapProject(ITimeServer* server) : m_server(server) {}

    ITimeServer* GetTimeServer() override { return m_server; }
    void InvalidateTimes() override { ++invalidations; }
    void NotifyAudioTempoChange(std::int32_t fromTick) override {
        audioTempoChanges.push_back(fromTick);
    }

    int invalidations = 0;
    std::vector<std::int32_t> audioTempoChanges;

private:
    ITimeServer* m_server;
};

}  // namespace vexil_test
