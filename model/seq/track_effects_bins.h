// CTrackEffectsBins: the program's ITrackEffectsBins. A track's effects bin is
// the plug-in chain its strip reaches (CStrip::GetFxContainer): an audio
// track's is the effects chain of its bus in the audio graph, a MIDI track's
// its MIDI-effect chain, made on request. The bin is a thin view over that
// chain: counts, inserts, references and objects pass straight through, and
// the bin value is the chain's bypass. Views are kept per chain for as long as
// the service lives; a view holds nothing of its own but the chain pointer, and
// is handed out only after the track's chain was looked up afresh. UI thread.
#pragma once

#include <map>
#include <memory>

#include "interfaces/effects_bin.h"

class IFxChain;

class CTrackEffectsBins final : public ITrackEffectsBins {
public:
    CTrackEffectsBins();
    ~CTrackEffectsBins();
    CTrackEffectsBins(const CTrackEffectsBins&) = delete;
    CTrackEffectsBins& operator=(const CTrackEffectsBins&) = delete;

    IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) override;
    // The bin view of a chain (null for null).
    IEffectsBin* BinOfChain(IFxChain* chain);

private:
    class ChainBin;
    std::map<IFxChain*, std::unique_ptr<ChainBin>> m_bins;
};
