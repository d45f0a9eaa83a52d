// CEqFilter: the built-in channel EQ as an audio plug-in filter: one float input pin and one
// output pin of the same format (1 to 8 channels), six bands and an output trim
// (eq_filter_ids.h), answering the media-parameter faces, capture, the editor callback
// registration and IPersistStream. Each input sample is processed inside Receive with the
// parameter values at the sample's time and delivered on the output pin. Parameters are set
// from any thread; Receive runs on the streaming thread.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/com/unknown.h"

namespace eq_filter {

// A new filter's interface `riid`, for the library's class object and for tests.
HRESULT CreateEqFilter(REFIID riid, void** out);
// The library's class object for CLSID_EqFilter.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
// S_OK when no filter and no lock on the class object remain.
HRESULT CanUnloadNow();

}  // namespace eq_filter
