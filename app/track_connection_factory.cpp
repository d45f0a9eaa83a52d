#include "app/track_connection_factory.h"

#include "midi/connections/track_param_connection.h"

namespace app {

namespace {

// The MIDI output, input and two-state connections are not made by the MIDI
// engine yet: a track then keeps only its passive connections.
class CTrackConnectionFactory final : public ITrackMidiConnectionFactory {
public:
    HRESULT CreateTrackMidiOutConnection(IUnknown*, IParamConnection** out,
                                         ITrackMidiConnection** midi) override {
        return Unavailable(out, midi);
    }
    HRESULT CreateMidiInConnection(IUnknown*, IParamConnection** out,
                                   ITrackMidiConnection** midi) override {
        return Unavailable(out, midi);
    }
    HRESULT CreateTwoStateConnection(IUnknown*, IParamConnection** out,
                                     ITrackMidiConnection** midi) override {
        return Unavailable(out, midi);
    }
    HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* target,
                                       IUnknown* ownerToken) override {
        return ::CreateTrackParamConnection(out, target, ownerToken);
    }

private:
    static HRESULT Unavailable(IParamConnection** out, ITrackMidiConnection** midi) {
        if (!out || !midi)
            return E_POINTER;
        *out = nullptr;
        *midi = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace

ITrackMidiConnectionFactory& TrackConnectionFactory() {
    static CTrackConnectionFactory factory;
    return factory;
}

}  // namespace app
