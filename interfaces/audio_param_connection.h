// The audio graph's hold on a bare audio parameter connection while its
// factory makes it: plug-in hosting implements the connection and registers a
// creator at start-up; the graph's factory drives the steps (joining the
// document's tables, a fresh GUID, registration) and fills the fields it owns.
// Used on the thread that creates parameters (the user interface).
#pragma once

#include <cstdint>

#include "interfaces/automation.h"

struct IAudioParamConnectionSetup {
    // The connection's interface; no reference is added.
    virtual IParamConnection* GetConnection() = 0;
    virtual void SetOwnerCookie(std::uint32_t cookie) = 0;
    // Whether it already holds the document's connection or group table.
    virtual bool HasTables() = 0;
    // Asks the host for the connection table, then (only when that worked)
    // the group table; the failing query's code, E_FAIL when a pointer stays null.
    virtual HRESULT TakeTables(IUnknown* host) = 0;
    virtual void TakeFreshGuid() = 0;
    // Adds the connection to the document's connection table.
    virtual HRESULT Register() = 0;
    // Takes it out of the table again.
    virtual HRESULT Withdraw() = 0;
    virtual void SetIdWord(std::uint32_t id) = 0;
    // Keeps the owner with one reference (null allowed).
    virtual void SetOwner(IUnknown* owner) = 0;
    // Destroys the connection at once, whatever its count.
    virtual void Destroy() = 0;

protected:
    ~IAudioParamConnectionSetup() = default;
};

// What the audio side reads from an audio parameter connection while it
// plays: the value its automation group last notified (its initial offset
// before any). Any thread.
struct IAudioParamValue {
    virtual double CurrentValue() const = 0;

protected:
    ~IAudioParamValue() = default;
};

// Makes a new bare connection (no owner, no tables, count 0), or null.
using AudioParamConnectionCreator = IAudioParamConnectionSetup* (*)();
