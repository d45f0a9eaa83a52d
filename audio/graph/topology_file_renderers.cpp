// What an offline render leaves behind when it fails: the file renderers'
// files are closed and deleted.
#include "interfaces/audio_renderer.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/topology_manager.h"

void CTopologyManager::DiscardRenderedFiles() {
    for (const auto& entry : m_renderers) {
        IAudioRenderer* renderer = entry.second;
        if (m_hwRenderer && renderer == static_cast<IAudioRenderer*>(m_hwRenderer))
            continue;
        // Only file renderers write files; any other kind has nothing to drop.
        if (auto* file = dynamic_cast<IFileRendererNode*>(renderer)) {
            file->CloseFile();
            file->Cleanup(true);
        }
    }
}
