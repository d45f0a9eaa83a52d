#include "midi/mfx/mfx_pattern_event.h"

#include <new>

IPatternEvent* CMfxPatternEventFactory::CreatePatternEvent() {
    return new (std::nothrow) CMfxPatternEvent;
}

CMfxPatternEventFactory& GetMfxPatternEventFactory() {
    static CMfxPatternEventFactory factory;
    return factory;
}
