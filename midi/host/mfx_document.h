// CIMfxDocument: a MIDI-effect plug-in's private project. Made while a
// project is current, it holds a new empty project of its own on a copy of
// the current project's tempo and meter maps; the plug-in loads a Standard
// MIDI File into it and reads a track's events and the maps back through the
// views CIMfxDocTempoMap, CIMfxDocMeterMap and CIMfxDocMarkerMap. Made while
// no project is current it has no project and answers E_FAIL. One plug-in
// thread at a time; the views keep their document alive.
#pragma once

#include <cstdint>

#include "interfaces/mfx_document.h"
#include "interfaces/mfx_host.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/seq_stream_loader.h"
#include "platform/com/unknown.h"

class CSeq;

// The Standard MIDI File reader that documents load through (null
// unregisters). Without one nothing loads.
void SetSeqStreamLoader(ISeqStreamLoader* loader);
ISeqStreamLoader* GetSeqStreamLoader();

class CIMfxDocument final : public platform::com::ComObject<CIMfxDocument, IMfxDocument> {
public:
    static constexpr bool kAggregatable = false;
    // Track events are queued in steps of this many.
    static constexpr std::int32_t kQueueGrowth = 128;

    // Null when memory runs out (also when a project is current but the
    // document's own project cannot be built).
    static platform::com::ComPtr<CIMfxDocument> Create();

    HRESULT Load(IStream* stream) override;
    HRESULT GetTrackEvents(std::int32_t track, IMfxEventQueue** events) override;
    HRESULT GetTempoMap(IMfxTempoMap** map) override;
    HRESULT GetMeterMap(IMfxMeterMap** map) override;
    HRESULT GetMarkerMap(IMfxMarkerMap** map) override;

    // The document's project; null when none was current at creation.
    CSeq* GetSeq() const { return m_seq; }

    CIMfxDocument() = default;

private:
    friend class platform::com::ComObject<CIMfxDocument, IMfxDocument>;
    ~CIMfxDocument() override;

    // Builds the project from the engine's current one; false when one is
    // current and the copy cannot be made.
    bool MakeProject();
    template <class View, class Face>
    HRESULT MakeView(Face** out);

    CSeq* m_seq = nullptr;  // owned
};

class CIMfxDocTempoMap final : public platform::com::ComObject<CIMfxDocTempoMap, IMfxTempoMap> {
public:
    static constexpr bool kAggregatable = false;

    std::int32_t TickToMilliseconds(std::int32_t tick) override;
    std::int32_t MillisecondsToTick(std::int32_t milliseconds) override;
    std::int32_t GetTicksPerQuarter() override;
    std::int32_t FindTempoIndexAtTick(std::int32_t tick) override;
    std::int32_t GetTempoEntryCount() override;
    HRESULT GetTempoEntry(std::int32_t index, std::int32_t* tick, std::int32_t* tempo) override;

    explicit CIMfxDocTempoMap(CIMfxDocument* document) : m_document(document) {}

private:
    friend class platform::com::ComObject<CIMfxDocTempoMap, IMfxTempoMap>;
    ~CIMfxDocTempoMap() override = default;
    platform::com::ComPtr<IMfxTempoMap> Server() const;

    platform::com::ComPtr<CIMfxDocument> m_document;
};

// The map's own entries, never a pinned one; denominator codes above 5 give
// E_FAIL after the tick and the beats are written.
class CIMfxDocMeterMap final : public platform::com::ComObject<CIMfxDocMeterMap, IMfxMeterMap> {
public:
    static constexpr bool kAggregatable = false;

    HRESULT TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                      std::int32_t* tickInBeat) override;
    std::int32_t MbtToTick(std::int32_t measure, std::int32_t beat,
                           std::int32_t tickInBeat) override;
    std::int32_t FindMeterIndexAtTick(std::int32_t tick) override;
    std::int32_t GetMeterEntryCount() override;
    HRESULT GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                          std::int32_t* denominatorCode) override;

    explicit CIMfxDocMeterMap(CIMfxDocument* document) : m_document(document) {}

private:
    friend class platform::com::ComObject<CIMfxDocMeterMap, IMfxMeterMap>;
    ~CIMfxDocMeterMap() override = default;
    platform::com::ComPtr<IMfxMeterMap> Server() const;

    platform::com::ComPtr<CIMfxDocument> m_document;
};

// The first marker interface only: no pitch query.
class CIMfxDocMarkerMap final : public platform::com::ComObject<CIMfxDocMarkerMap, IMfxMarkerMap> {
public:
    static constexpr bool kAggregatable = false;

    std::int32_t FindMarkerIndex(std::int32_t tick) override;
    std::int32_t GetMarkerCount() override;
    HRESULT GetMarker(std::int32_t index, std::int32_t* time, std::int32_t* format,
                      WCHAR** name) override;

    explicit CIMfxDocMarkerMap(CIMfxDocument* document) : m_document(document) {}

private:
    friend class platform::com::ComObject<CIMfxDocMarkerMap, IMfxMarkerMap>;
    ~CIMfxDocMarkerMap() override = default;

    platform::com::ComPtr<CIMfxDocument> m_document;
};
