/*
 * Each command hands one effect to ApplyEffect; reverse and normalize build theirs for each call,
 * while the volume commands keep the one made from their curve at construction.
 */
#include "ui/commands/cmd_aud_gain.h"

#include <new>

#include "audio/data/aud_fx_gain.h"

BOOL CCmdAudReverse::Process(CSelection*) {
    CAudFxReverse effect;
    return ApplyEffect(&effect);
}

BOOL CCmdAudNormalize::Process(CSelection*) {
    CAudFxNormalize effect;
    return ApplyEffect(&effect);
}

CCmdAudVolume::CCmdAudVolume(const FadePoint* curve) {
    if (curve)
        m_effect.reset(new (std::nothrow) CAudFxFade(curve));
}

// Defined here because unique_ptr needs the complete CAudFxFade to delete it.
CCmdAudVolume::~CCmdAudVolume() = default;

BOOL CCmdAudVolume::Process(CSelection*) {
    return m_effect ? ApplyEffect(m_effect.get()) : FALSE;
}

CCmdAudLouder::CCmdAudLouder() : CCmdAudVolume(GetStockGainCurve(0)) {}

CCmdAudSofter::CCmdAudSofter() : CCmdAudVolume(GetStockGainCurve(1)) {}
