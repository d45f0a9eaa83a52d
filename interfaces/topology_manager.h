// ITopologyManager: the audio graph's keeper of a project's display order, as
// the data model sees it: ordered id lists, one per kind (kind 1 is the
// tracks), read and rearranged by position. One per project, owned by the
// audio document; used on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

struct IUnknown;

class ITopologyManager {
public:
    enum : std::int32_t {
        kListTracks = 1,
        // Item access only: the lists of kinds 0, 1 and 2 one after another.
        kListAll = 3,
    };

    virtual ~ITopologyManager() = default;

    // The id of the item at a position of a kind list; E_INVALIDARG when
    // the position or kind is out of range (*id untouched).
    virtual HRESULT GetItemIdAt(std::int32_t kind, std::int32_t position, std::int32_t* id) = 0;
    // The position of an id in a kind list; E_INVALIDARG when it is absent.
    virtual HRESULT FindPosition(std::int32_t kind, std::int32_t id, std::int32_t* position) = 0;
    // Moves the entry at `from` so that it ends up at `to`.
    virtual HRESULT MoveEntry(std::int32_t kind, std::int32_t from, std::int32_t to) = 0;
    // Fills the array with a kind list in order (replacing its contents).
    virtual HRESULT GetIds(std::int32_t kind, std::vector<std::int32_t>* ids) = 0;
    // Replaces the whole order of a kind list.
    virtual HRESULT SetOrder(std::int32_t kind, const std::vector<std::int32_t>& ids) = 0;

    // Stores the project's sample rate for the graph's nodes; E_INVALIDARG
    // for 0.
    virtual HRESULT SetSampleRate(std::uint32_t rate) = 0;
    // The edit bracket that CTopologyEditGuard (topology_edit_guard.h) holds
    // around every change the audio thread may see: brackets nest, and the
    // outermost one keeps the audio thread out of the graph while the engine
    // runs. The reason flags say what the outermost end must redo.
    virtual void BeginEdit(std::uint32_t reason) = 0;
    virtual void EndEdit() = 0;
    // Closes a bracket opened for a project edit: the outermost close
    // rebuilds the graph in `mode` and, with `resync`, moves the renderer to
    // the sample position. Without more to do it is a plain EndEdit.
    virtual void CloseProjectEdit(std::uint32_t mode, BOOL resync, std::int64_t samplePosition) {
        (void)mode;
        (void)resync;
        (void)samplePosition;
        EndEdit();
    }

    // Audio-source holds of a track (side 0 or 1): while a hold object lives
    // the source is kept out of the renderer. NeedsNoHold answers non-zero
    // when the source needs none; HoldSource gives the hold (counted) or null.
    virtual BOOL NeedsNoHold(std::int32_t trackIndex, std::int32_t side) {
        (void)trackIndex;
        (void)side;
        return 1;
    }
    virtual HRESULT HoldSource(std::int32_t trackIndex, std::int32_t side, IUnknown** hold) {
        (void)trackIndex;
        (void)side;
        if (hold)
            *hold = nullptr;
        return E_NOTIMPL;
    }

    // False while a graph rebuild is pending.
    virtual BOOL IsRenderable() { return TRUE; }
};
