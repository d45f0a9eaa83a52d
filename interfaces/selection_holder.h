// ISelectionHolder: the project document's holder of its selection and of the selection's cached
// summary. The edit commands' library makes it (through the factory the application registers)
// and the document owns it; the document hands it every hint before its views hear of it.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSelection;
class CSeq;
class CStream;
class CUndoAction;
class IProjectDocument;
struct ITimeServer;

class ISelectionHolder {
public:
    virtual ~ISelectionHolder() = default;
    // The selection; never null while the holder lives.
    virtual CSelection* GetSelection() = 0;
    // Recomputes the summary, then tells the document's views (hint 13 with the argument).
    virtual void Refresh(std::int32_t argument) = 0;
    // A hint the document sends; tracks deleted (hint 20) leave the selection.
    virtual void OnDocumentHint(std::int32_t hint, std::intptr_t argument) = 0;
    // Lets go of every stream's events (before streams leave the project).
    virtual void DropContents() = 0;
    // Converts times with `server` from now on.
    virtual void SetTimeServer(ITimeServer* server) = 0;
    // Runs an edit command on the selection, as the user asked for it (it may ask questions and
    // be cancelled); TRUE when it ran. The caller keeps the command.
    virtual BOOL RunInteractive(CUndoAction* command) = 0;
    // What play selection asks: FALSE when no event of any stream is selected, else TRUE with
    // the selection's time range (48.16 ticks); and whether a clip is part of the selection.
    virtual BOOL GetSelectedRange(std::int64_t* from, std::int64_t* thru) = 0;
    virtual BOOL ContainsClip(CStream* clip) = 0;
};

class ISelectionHolderFactory {
public:
    // A holder of an empty selection over the project, owned by the caller; null when none can
    // be made.
    virtual ISelectionHolder* CreateSelectionHolder(CSeq* seq, IProjectDocument* document) = 0;

protected:
    ~ISelectionHolderFactory() = default;
};
