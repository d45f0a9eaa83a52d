/*
 * Keeps one settings object per project and finds it through two dictionaries, by project and by
 * view. AttachStaffDoc asks the view dictionary first, then the project dictionary, and creates an
 * object when both miss. DetachStaffDoc drops the view's entry, and once no remaining view entry
 * points at the object it removes the project entry and deletes it. The view dictionary thus does
 * the work of a reference count.
 */
#include "ui/views/notation/frame/staff_doc.h"

#include <new>

#include "foundation/containers/dict.h"

namespace notation {
namespace {

using DocsByDocument = CDict<CQuorvaneDoc*, CStaffDoc*>;
using DocsByView = CDict<CStaffView*, CStaffDoc*>;

// Both live for the whole program; function statics so that they exist before the first view.
DocsByDocument& docsByDocument() {
    static DocsByDocument dict(16);
    return dict;
}
DocsByView& docsByView() {
    static DocsByView dict(16);
    return dict;
}

}  // namespace

CStaffDoc::CStaffDoc(CQuorvaneDoc* document) : Document(document) {
    LoadStaffViewSettings(Settings);
}

CStaffDoc* NewStaffDoc(CQuorvaneDoc* document) {
    return new (std::nothrow) CStaffDoc(document);
}

CStaffDoc* AttachStaffDoc(CStaffView* view, CQuorvaneDoc* document) {
    CStaffDoc* doc = nullptr;
    // A view already registered keeps its entry; making a staff document for another project
    // first would leave one that no view uses.
    if (docsByView().Lookup(view, &doc)) return doc;
    if (!docsByDocument().Lookup(document, &doc)) {
        doc = NewStaffDoc(document);
        // DetachStaffDoc deletes what it finds in this dictionary, so an object that could not be
        // added there has to be deleted at once.
        if (doc && !docsByDocument().Add(document, doc)) {
            delete doc;
            doc = nullptr;
        }
    }
    // A null result is registered too, so attaching the same view again answers null until it is
    // detached.
    docsByView().Add(view, doc);
    return doc;
}

void DetachStaffDoc(CStaffView* view) {
    DocsByView& byView = docsByView();
    CStaffDoc* doc = nullptr;
    if (!byView.Lookup(view, &doc)) return;
    // The entry goes before the scan below, or the view would count itself as a remaining user.
    byView.RemoveKey(view);
    if (!doc) return;
    for (int i = 0; i < byView.GetCount(); ++i)
        if (byView.GetAt(i) == doc) return;
    DocsByDocument& byDocument = docsByDocument();
    for (int i = 0; i < byDocument.GetCount(); ++i) {
        if (byDocument.GetAt(i) == doc) {
            byDocument.RemoveAt(i);
            delete doc;
            return;
        }
    }
}

CStaffDoc* GetStaffSettings(const CStaffView* view) {
    CStaffDoc* doc = nullptr;
    docsByView().Lookup(const_cast<CStaffView*>(view), &doc);
    return doc;
}

CStaffDoc* FindStaffDoc(const CQuorvaneDoc* document) {
    CStaffDoc* doc = nullptr;
    docsByDocument().Lookup(const_cast<CQuorvaneDoc*>(document), &doc);
    return doc;
}

std::int16_t InitialDisplayPointSize(const StaffViewSettings& settings) {
    const int size = settings.PointSizeDisplay;
    return static_cast<std::int16_t>(size >= 7 && size <= 128 ? size : 26);
}

}  // namespace notation
