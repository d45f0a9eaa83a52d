/*
 * Stores each format under the MIME type that COleDataObject looks up, so a target reads it as it
 * would a real drag.
 */
#include "platform/ui/ole_mem_data.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>

COleMemDataObject::COleMemDataObject() : m_mime(std::make_unique<QMimeData>()), m_object(m_mime.get()) {}

COleMemDataObject::~COleMemDataObject() = default;

void COleMemDataObject::SetData(CLIPFORMAT format, const std::vector<std::uint8_t>& bytes) {
    const std::string mime = platform::ui::mimeTypeOfFormat(format);
    if (mime.empty())
        return;
    // This QByteArray constructor copies, so the caller's vector may go afterwards.
    m_mime->setData(QString::fromStdString(mime),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}
