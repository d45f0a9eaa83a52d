// IMidiFxInsert: the MIDI-effect chain of one track as the project keeps it
// (one per track id, made on demand). The MIDI engine makes them through
// IMidiFxInsertFactory, registered at start-up; the project holds one
// reference to each. User-interface thread.
#pragma once

#include <cstdint>

class CSeq;
class IFxChain;

class IMidiFxInsert {
public:
    // The number of effects in the chain.
    virtual std::int32_t GetEffectCount() = 0;
    // The chain the effects are kept in (null when it offers none).
    virtual IFxChain* GetFxChain() = 0;
    // Drops the project's reference.
    virtual void Release() = 0;

protected:
    ~IMidiFxInsert() = default;
};

class IMidiFxInsertFactory {
public:
    // A new, empty chain for the project; null when it cannot be made.
    virtual IMidiFxInsert* CreateMidiFxInsert(CSeq* seq) = 0;

protected:
    ~IMidiFxInsertFactory() = default;
};
