// IChangeJournal: a change journal as the data model's undo records use it.
// The journal keeps private duplicates of the tracks, streams and maps an
// edit touches; a swap exchanges them with the project's objects, so that
// swapping again undoes and once more redoes. The edit commands implement it
// (ui/commands) and register a factory with the model at start-up.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSelection;
class CSeq;
class CStream;
class CTrack;

class IChangeJournal {
public:
    // Deletes the journal with every duplicate still in it.
    virtual void Destroy() = 0;
    // A duplicate of the stream (with the streams sharing its events) and of
    // a track by id; FALSE when it cannot be made.
    virtual BOOL DupeStream(CStream* stream, CStream** duplicate) = 0;
    virtual BOOL DupeTrack(std::int32_t trackId, CTrack** duplicate) = 0;
    virtual BOOL DupeTimeServer() = 0;
    // A stream the edit created (it lives in the private sequence until the
    // first swap).
    virtual void AddNewStream(CStream* stream) = 0;
    virtual void DropStreamDuplicate(CStream* duplicate) = 0;
    virtual BOOL RemoveStreamEntry(CStream* stream) = 0;
    virtual void Swap(BOOL keepSelection, BOOL guarded) = 0;
    virtual CSeq* GetPrivateSeq() = 0;
    virtual CSeq* GetProjectSeq() = 0;
    // Whether swaps send document notices (on when made).
    virtual void SetNotifyDocument(BOOL notify) = 0;
    virtual BOOL GetNotifyDocument() = 0;

protected:
    ~IChangeJournal() = default;
};

class IChangeJournalFactory {
public:
    // A journal over the project for the selection; null when it cannot be
    // made.
    virtual IChangeJournal* CreateJournal(CSeq* seq, CSelection* selection) = 0;

protected:
    ~IChangeJournalFactory() = default;
};
