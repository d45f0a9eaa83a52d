// CPlugInApplyHost: what the plug-in lists need from the commands' layer to
// apply a plug-in to the selection and to exclude one that failed: the
// selection and recording tests that enable an apply item, the apply commands
// for a created audio filter or MIDI effect, running a command on a
// document's selection with the done command going onto its undo history,
// the last audio failure's text and a notice to the open documents. The
// program installs one with SetPlugInListHost at start-up.
// User-interface thread only.
#pragma once

#include <functional>
#include <vector>

#include "interfaces/plugin_list_host.h"

class IProjectDocument;

class CPlugInApplyHost final : public IPlugInListHost {
public:
    // The open documents; without a list the notice goes to the document of
    // the engine's current project.
    using DocumentList = std::function<std::vector<IProjectDocument*>()>;

    explicit CPlugInApplyHost(DocumentList documents = {}) : m_documents(std::move(documents)) {}

    bool IsRecording() override;
    bool HasSelectedEvents(CBaseDocument* document) override;
    bool HasSelectedTracksOrEvents(CBaseDocument* document) override;
    CCommand* CreateAudioFilterCommand(IUnknown* filter, const CLSID& clsid,
                                       std::uint32_t commandId) override;
    CCommand* CreateMidiFilterCommand(IUnknown* effect, const CLSID& clsid,
                                      std::uint32_t commandId) override;
    void RunCommand(CBaseDocument* document, CCommand* command) override;
    void DeleteCommand(CCommand* command) override;
    bool FormatLastAudioError(std::u16string* text) override;
    void NotifyAllDocuments(std::uint32_t hint, std::intptr_t argument) override;

private:
    DocumentList m_documents;
};
