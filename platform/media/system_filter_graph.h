// The system filter graph (class CLSID_FilterGraph): a graph of the filters
// put into it, connected pin to pin as the caller says (no intermediate
// filters are searched for), run on the system clock, with an event queue
// that filters fill through IMediaEventSink and the application drains
// through IMediaEvent. Faces: IFilterGraph2 (with IGraphBuilder and
// IFilterGraph), IMediaControl, IMediaEvent, IMediaEventSink.
//
// Any thread; one recursive lock serialises graph changes and state
// changes, the event queue has its own lock so that a filter may raise an
// event from inside a state change or a delivery.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/media_event.h"

inline constexpr CLSID CLSID_FilterGraph =
    platform::com::guidOf("E436EBB3-524F-11CE-9F53-0020AF0BA770");

namespace platform::media {

// Registers the graph's class object under CLSID_FilterGraph for the rest
// of the process (once; later calls answer the first one's status).
HRESULT RegisterSystemFilterGraph();

// A new graph asked for `riid`, without the class registry.
HRESULT CreateSystemFilterGraphObject(REFIID riid, void** out);

}  // namespace platform::media
