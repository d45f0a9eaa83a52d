// The instrument definitions' name lists as plug-ins read them: a set that
// follows its global array, the order of the argument checks, and names
// copied into 8-bit buffers that are always cut and terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interfaces/mfx_host.h"
#include "interfaces/mfx_name_lists.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/mfx_name_lists.h"
#include "midi/instruments/name_list.h"

namespace {

using platform::com::ComPtr;

// Fixture that brings the global name lists up for each test and holds a context to ask for sets.
// The context is a member with its own initialiser, so it exists before the constructor body fills
// the lists, and it is released only after the destructor body has shut them down. ComPtr locals
// in a test body are released earlier still, before the shutdown.
class MfxNameListFaces : public ::testing::Test {
protected:
    MfxNameListFaces() { InitNameLists(); }
    ~MfxNameListFaces() override { ShutdownNameLists(); }

    // A stored list in the patch-name array.
    CNameList* AddPatchList(const char16_t* title) {
        // The list is handed to the array and nothing here deletes it. Callers get a plain pointer
        // for comparing, editing or removing the entry.
        auto* list = new CRealNameList(128, title, nullptr);
        EXPECT_TRUE(GetPatchNameLists()->InsertNameListSorted(list));
        return list;
    }
    ComPtr<IMfxNameListSet> PatchSet() {
        ComPtr<IMfxNameListSet> set;
        EXPECT_EQ(context->GetPatchNameLists(set.GetAddressOf()), S_OK);
        return set;
    }
    // The buffer starts zeroed, so a call that fails without writing yields an empty string.
    // Titles over 63 characters would come back cut.
    static std::string NlTitle(IMfxNameList* list) {
        char buffer[64] = {};
        EXPECT_EQ(list->GetTitle(buffer, sizeof buffer), S_OK);
        return buffer;
    }

    ComPtr<CMidiFxContext> context = [] {
        ComPtr<CMidiFxContext> c;
        c.Attach(CMidiFxContext::Create(nullptr));
        return c;
    }();
};

TEST_F(MfxNameListFaces, ASetSeesListsAddedAndDroppedAfterItWasMade) {
    ComPtr<IMfxNameListSet> set = PatchSet();
    // Counts start at -1, a value no array can report, so a call that returned S_OK without
    // writing would still be caught.
    std::int32_t base = -1;
    EXPECT_EQ(set->GetNameListCount(&base), S_OK);
    EXPECT_EQ(base, GetPatchNameLists()->GetCount());

    // The set was fetched before these insertions, so a total of base + 2 shows that it reads the
    // live array. Counting from base matters because the array need not start empty.
    CNameList* drums = AddPatchList(u"Drums");
    AddPatchList(u"Bass");
    std::int32_t count = -1;
    EXPECT_EQ(set->GetNameListCount(&count), S_OK);
    EXPECT_EQ(count, base + 2);
    // The plug-in's list of the array's element, whatever its position.
    ComPtr<IMfxNameList> list;
    // Insertion is sorted, so the index of "Drums" depends on what else is present and has to be
    // searched for by title. The loop stops at the first match.
    for (std::int32_t i = 0; i < count && !list; ++i) {
        ComPtr<IMfxNameList> candidate;
        ASSERT_EQ(set->GetNameList(i, candidate.GetAddressOf()), S_OK);
        if (NlTitle(candidate.Get()) == "Drums") {
            EXPECT_EQ(GetPatchNameLists()->GetAt(i), drums);
            list = candidate;
        }
    }
    // Fatal on purpose, because the title is read through this pointer below.
    ASSERT_NE(list, nullptr);

    // It keeps its name list readable after the array drops it.
    ASSERT_TRUE(GetPatchNameLists()->RemoveNameList(drums));
    EXPECT_EQ(set->GetNameListCount(&count), S_OK);
    EXPECT_EQ(count, base + 1);
    EXPECT_EQ(NlTitle(list.Get()), "Drums");

    // The three arrays are distinct.
    ComPtr<IMfxNameListSet> notes;
    ASSERT_EQ(context->GetNoteNameLists(notes.GetAddressOf()), S_OK);
    EXPECT_EQ(notes->GetNameListCount(&count), S_OK);
    EXPECT_EQ(count, GetNoteNameLists()->GetCount());
    ComPtr<IMfxNameListSet> controllers;
    ASSERT_EQ(context->GetControllerNameLists(controllers.GetAddressOf()), S_OK);
    // Growing only the controller array must leave the patch set at base + 1, which is checked
    // again below.
    GetControllerNameLists()->InsertNameListSorted(new CRealNameList(128, u"Knobs", nullptr));
    EXPECT_EQ(controllers->GetNameListCount(&count), S_OK);
    EXPECT_EQ(count, GetControllerNameLists()->GetCount());
    EXPECT_EQ(set->GetNameListCount(&count), S_OK);
    EXPECT_EQ(count, base + 1);
    EXPECT_EQ(context->GetPatchNameLists(nullptr), E_POINTER);
    EXPECT_EQ(set->GetNameListCount(nullptr), E_POINTER);
}

TEST_F(MfxNameListFaces, TheIndexIsCheckedBeforeTheOutPointer) {
    ComPtr<IMfxNameListSet> set = PatchSet();
    std::int32_t count = 0;
    ASSERT_EQ(set->GetNameListCount(&count), S_OK);
    ASSERT_GT(count, 0);
    // A non-null filler that is never dereferenced. The ASSERT on the last call ends the test
    // before Release could run on it.
    IMfxNameList* list = reinterpret_cast<IMfxNameList*>(&set);
    // Both arguments are wrong here and the index error wins. The same null pointer with valid
    // index 0 gives E_POINTER.
    EXPECT_EQ(set->GetNameList(count, nullptr), E_INVALIDARG);
    EXPECT_EQ(set->GetNameList(-1, &list), E_INVALIDARG);
    EXPECT_EQ(set->GetNameList(0, nullptr), E_POINTER);
    ASSERT_EQ(set->GetNameList(count - 1, &list), S_OK);
    list->Release();
}

TEST_F(MfxNameListFaces, TitlesAndNamesAreCutToTheBufferAndTerminated) {
    CNameList* long40 = AddPatchList(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
    long40->SetName(5, u"Caf\u00e9 \u4e2d");
    ComPtr<CIMfxNameList> list = CIMfxNameList::Create(long40);
    ASSERT_NE(list, nullptr);

    char buffer[20];
    std::memset(buffer, 'x', sizeof buffer);
    // The size includes the terminator: 16 bytes hold the 15 letters A to O and a zero, out of a
    // 40-character title.
    EXPECT_EQ(list->GetTitle(buffer, 16), S_OK);
    EXPECT_EQ(std::string(buffer), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(std::string(buffer + 16, 4), "xxxx");  // nothing past the given size

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(list->GetTitle(buffer, 1), S_OK);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    // No room at all: nothing written, before the buffer least of all.
    EXPECT_EQ(list->GetTitle(buffer + 1, 0), E_INVALIDARG);
    // The size is signed, so a negative one is refused just like zero.
    EXPECT_EQ(list->GetTitle(buffer + 1, -3), E_INVALIDARG);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    EXPECT_EQ(list->GetTitle(nullptr, 16), E_POINTER);

    // Names cross in the ANSI code page: what it lacks becomes '?'.
    std::memset(buffer, 'x', sizeof buffer);
    // Six characters become six bytes: the accented e is the single byte E9, and the Chinese
    // character turns into '?'.
    EXPECT_EQ(list->GetName(5, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), "Caf\xe9 ?");
    // Size 4 leaves room for three characters, so the cut falls just before the accented one.
    EXPECT_EQ(list->GetName(5, buffer, 4), S_OK);
    EXPECT_EQ(std::string(buffer), "Caf");
    // A number without a name of its own reads as the list gives it.
    EXPECT_EQ(list->GetName(6, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), "6");
}

TEST_F(MfxNameListFaces, NameChecksComeInBufferThenIndexOrder) {
    ComPtr<CIMfxNameList> numbered = CIMfxNameList::Create(GetNumericNames1to128());
    std::int32_t count = 0;
    EXPECT_EQ(numbered->GetNameCount(&count), S_OK);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(numbered->GetNameCount(nullptr), E_POINTER);

    char buffer[8] = {};
    // Indexes are zero-based while these names start at one, so index 0 reads "1" and index 127
    // reads "128".
    EXPECT_EQ(numbered->GetName(0, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), "1");  // generated names count
    EXPECT_EQ(numbered->GetName(127, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(std::string(buffer), "128");
    EXPECT_EQ(numbered->GetName(128, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(numbered->GetName(-1, buffer, sizeof buffer), E_INVALIDARG);
    // The index is out of range too, but the null buffer is reported first.
    EXPECT_EQ(numbered->GetName(128, nullptr, sizeof buffer), E_POINTER);
    EXPECT_EQ(numbered->GetName(128, buffer, 0), E_INVALIDARG);

    ComPtr<CIMfxNameList> wide = CIMfxNameList::Create(GetNumericNames0to16383());
    EXPECT_EQ(wide->GetNameCount(&count), S_OK);
    EXPECT_EQ(count, 16384);
}

TEST_F(MfxNameListFaces, EachObjectAnswersItsOwnInterfaceOnly) {
    ComPtr<IMfxNameListSet> set = PatchSet();
    ComPtr<CIMfxNameList> list = CIMfxNameList::Create(GetNumericNames0to127());
    void* out = nullptr;
    EXPECT_EQ(set->QueryInterface(IMfxNameListSet::iid, &out), S_OK);
    // A successful QueryInterface hands out a reference of its own, which a raw pointer must give
    // back by hand.
    static_cast<IUnknown*>(out)->Release();
    // Any non-null value will do. It makes the null check below prove that the failed query
    // cleared the pointer.
    out = &out;
    EXPECT_EQ(set->QueryInterface(IMfxNameList::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list->QueryInterface(IMfxNameList::iid, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    out = &out;
    EXPECT_EQ(list->QueryInterface(IMfxInstruments::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
