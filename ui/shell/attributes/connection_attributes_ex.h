// ConnectionAttributesEx: the attribute record of the envelope menus and the
// clip commands: a parameter connection's attributes with a display name and
// the envelope stream bound to them (the edit commands bind the stream,
// commands::MergeEnvelopes). User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"
#include "ui/shell/attributes/connection_attributes.h"

class CStream;

struct ConnectionAttributesEx {
    CONNECTION_ATTRIBUTES attributes = connection_attributes::Fresh();
    // Which instance of its plug-in class on the container a plug-in parameter
    // belongs to, counted from 1 in effect-chain order; -1 until known.
    std::int32_t Position = -1;
    // The connection the record was described from (counted), or null.
    platform::com::ComPtr<IParamConnection> Connection;
    CString Name;
    // The non-empty envelope of the parameter found when a menu was built (not counted).
    CStream* Stream = nullptr;
    // Set when every connection of the parameter's group is an envelope: its target is gone.
    std::int32_t Flag = 0;

    // Fills the record from the connection's type, container, category and parameter
    // attributes and keeps the connection; the first failing query is returned.
    HRESULT FromConnection(IParamConnection* connection);
    // The connection's category is the plug-in (audio effect) category.
    bool IsPlugInParameter() const;
    // A MIDI controller 7, 10, 91 or 93 (any channel) or the MIDI track mute parameter.
    bool IsStandardMidiParameter() const;
    // The connection's own name, else its parameter name; empty without either.
    CString GetConnectionName() const;
    // Menu order: plug-in parameters and sends by parameter number (then name), all others by
    // name, ignoring case.
    bool operator<(const ConnectionAttributesEx& other) const;
};

namespace connection_attributes {
// Identifiers the envelope records are compared with.
inline constexpr GUID kPlugInCategory = platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");
inline constexpr GUID kMidiControllerParameter = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kMidiTrackMuteParameter = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
inline constexpr GUID kSendLevelParameter = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
inline constexpr GUID kSendPanParameter = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
}  // namespace connection_attributes
