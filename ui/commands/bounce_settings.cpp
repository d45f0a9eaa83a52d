/*
 * Copies and stores the mixdown option record and holds the two records remembered between
 * bounces. Both copy operations go through CopyFields, while the persistence base is handled apart
 * from it. Persist is called once per nested body, and the version in the tag picks which group of
 * members is exchanged.
 */
#include "ui/commands/bounce_settings.h"

#include "foundation/persist/persist_ids.h"

BOUNCE_SETTINGS::BOUNCE_SETTINGS()
    : CZrbPersistObject(persist_ids::kCmdAudMixdownBounceSettings.tag(), 0) {}

BOUNCE_SETTINGS::BOUNCE_SETTINGS(const BOUNCE_SETTINGS& other) : CZrbPersistObject(other) {
    CopyFields(other);
}

BOUNCE_SETTINGS& BOUNCE_SETTINGS::operator=(const BOUNCE_SETTINGS& other) {
    // Assigning a record to itself must not touch the changed flag or the fields.
    if (this == &other)
        return *this;
    // The persistence base of two records of this class differs only in its
    // changed flag; the lock stays this record's.
    SetDirty(const_cast<BOUNCE_SETTINGS&>(other).IsDirty() == S_OK);
    // Copies members only; the changed flag has been taken over above.
    CopyFields(other);
    return *this;
}

// The one list both copies depend on. A member added to the record must be added here too, or a
// copied record silently keeps its default and an assigned one its old value.
void BOUNCE_SETTINGS::CopyFields(const BOUNCE_SETTINGS& o) {
    Destination = o.Destination;
    Sources = o.Sources;
    FirstTrack = o.FirstTrack;
    FileName = o.FileName;
    FileType = o.FileType;
    SampleRate = o.SampleRate;
    BitDepth = o.BitDepth;
    ChannelFormat = o.ChannelFormat;
    SourceKind = o.SourceKind;
    ExtensibleFormat = o.ExtensibleFormat;
    ApplyTrackAutomation = o.ApplyTrackAutomation;
    ApplyClipAutomation = o.ApplyClipAutomation;
    ApplyBusAutomation = o.ApplyBusAutomation;
    ApplyEffectsAutomation = o.ApplyEffectsAutomation;
    ApplyMixerAutomation = o.ApplyMixerAutomation;
    ApplyBusEffects = o.ApplyBusEffects;
    ApplyTrackEffects = o.ApplyTrackEffects;
    ApplyTrackMute = o.ApplyTrackMute;
    ApplyBusMute = o.ApplyBusMute;
    ApplyStripArchive = o.ApplyStripArchive;
    ApplyTrackPhase = o.ApplyTrackPhase;
    ApplyTrackGain = o.ApplyTrackGain;
    ApplySends = o.ApplySends;
    FastBounce = o.FastBounce;
    RestrictUnmute = o.RestrictUnmute;
    EncoderClassId = o.EncoderClassId;
    RenderOption = o.RenderOption;
}

HRESULT BOUNCE_SETTINGS::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    switch (persist_ids::TagVersion(tag)) {
    case 0: {
        // The array order is the stored order: 21 values of 4 bytes, 84 in all. RenderOption comes
        // seventh although it is declared last, so sorting this list to match the struct would
        // misread existing data.
        std::int32_t* const fields[] = {
            &Destination,          &FileType,          &SampleRate,
            &BitDepth,             &ChannelFormat,     &SourceKind,
            &RenderOption,         &ApplyTrackAutomation, &ApplyClipAutomation,
            &ApplyBusAutomation,   &ApplyEffectsAutomation, &ApplyMixerAutomation,
            &ApplyBusEffects,      &ApplyTrackEffects, &ApplyTrackMute,
            &ApplyBusMute,         &ApplyStripArchive, &ApplyTrackPhase,
            &ApplyTrackGain,       &ApplySends,        &FastBounce,
        };
        for (std::int32_t* field : fields) {
            const HRESULT hr = ddx->ExchangeBytes(4, field);
            // Fields before the failing one have already been exchanged and are not put back.
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    case 1: {
        // Field by field so that the stored layout is little-endian
        // whatever the struct's packing.
        HRESULT hr = ddx->ExchangeBytes(4, &EncoderClassId.Data1);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(2, &EncoderClassId.Data2);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(2, &EncoderClassId.Data3);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(8, EncoderClassId.Data4);
        // Four pieces of 4, 2, 2 and 8 bytes make 16. Other success codes are folded into S_OK, as
        // in version 0.
        return FAILED(hr) ? hr : S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

// Answers the shared record itself, so a change through the reference is seen by the next caller;
// keeping it apart from the track record stops one kind of bounce from overwriting the other's
// settings.
BOUNCE_SETTINGS& LastFileBounceSettings() {
    static BOUNCE_SETTINGS settings;
    return settings;
}

BOUNCE_SETTINGS& LastTrackBounceSettings() {
    static BOUNCE_SETTINGS settings;
    return settings;
}
