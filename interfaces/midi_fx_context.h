// IMidiFxContext: the host context of a project that its MIDI effects and
// soft synths are connected to: the host services handed to an effect that
// joins, the registration of the synths' MIDI inputs and the notification
// of every client. Counted (an object that joins holds a reference). The
// MIDI engine makes one per project through the registered
// IMidiFxContextFactory. IMfxContextClient is the side of an object that
// joins a context. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

class CSeq;
struct IMfxSoftSynth;

struct IMidiFxContext : IUnknown {
    // The host-services interface handed to objects that join (no
    // reference added).
    virtual IUnknown* GetHostServices() = 0;
    // Registers a soft synth's MIDI input with the context.
    virtual HRESULT RegisterSynthInput(IMfxSoftSynth* input) = 0;
    // Passes three words to every client of the context.
    virtual HRESULT NotifyClients(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
    // Hands an event with two values to every plug-in that registered for
    // the host's notifications; E_NOTIMPL from a context that keeps none.
    virtual HRESULT NotifyEvent(const GUID& event, std::uint32_t value1, std::uint32_t value2) {
        (void)event;
        (void)value1;
        (void)value2;
        return E_NOTIMPL;
    }

protected:
    ~IMidiFxContext() = default;
};

struct IMfxContextClient : IUnknown {
    VEXIL_INTERFACE_ID(IMfxContextClient, "0958ECA1-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    // Joins the host: the host services (twice), 1, 0 and a word back.
    virtual HRESULT Connect(IUnknown* hostServices, IUnknown* hostServicesAgain,
                            std::int32_t one, std::int32_t zero, std::uint32_t* word) = 0;
    virtual HRESULT Disconnect() = 0;

protected:
    ~IMfxContextClient() = default;
};

class IMidiFxContextFactory {
public:
    // The context of a new project, with one reference; null when it cannot
    // be made.
    virtual IMidiFxContext* CreateMidiFxContext(CSeq* seq) = 0;
    // The project is being torn down: every context that serves it (the
    // project's own, its host's, its chains', an apply run's) stops reading
    // it before this returns, and answers from no project from then on,
    // however long plug-ins keep their references.
    virtual void ProjectGone(CSeq* seq) = 0;

protected:
    ~IMidiFxContextFactory() = default;
};
