// IEffectsBin: a track's chain of effect plug-ins as the data model sees it:
// the effects in order with their reference records and plug-in objects, and
// one value of the bin as a whole. The plug-in host implements it and hands
// out a track's bin through ITrackEffectsBins, registered at start-up.
// IPlugInAdapter (its own header) is the wrapper of a plug-in of a foreign
// format. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "interfaces/plugin_adapter.h"
#include "platform/com/unknown.h"

class CTrack;
class IAudioDocument;

// What plug-in an effect of a bin is.
struct PlugInReference {
    static constexpr std::uint32_t kPlugIn = 4;
    std::uint32_t kind = kPlugIn;
    // Both 0 on a soft synth.
    std::uint32_t kindWords[2] = {0, 0};
    CLSID clsid = GUID_NULL;
    // The effect's own identity in the project.
    GUID instance = GUID_NULL;
};

class IEffectsBin {
public:
    virtual std::int32_t GetEffectCount() = 0;
    // Inserts the plug-in the record names at index; mode 3 inserts a copy
    // of another bin's effect.
    virtual HRESULT InsertEffect(std::int32_t index, const PlugInReference& reference,
                                 std::int32_t mode) = 0;
    virtual HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) = 0;
    // The plug-in object, with a reference.
    virtual HRESULT GetEffectObject(std::int32_t index, IUnknown** out) = 0;
    virtual std::int32_t GetBinValue() = 0;
    virtual void SetBinValue(std::int32_t value) = 0;
    // Hands the bin the project's audio document (a bin that keeps none
    // ignores it).
    virtual HRESULT SetDocument(IAudioDocument* document) {
        (void)document;
        return S_OK;
    }

protected:
    ~IEffectsBin() = default;
};

class ITrackEffectsBins {
public:
    // The track's bin; with `create` one is made when it has none. Null
    // when there is none.
    virtual IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) = 0;

protected:
    ~ITrackEffectsBins() = default;
};

