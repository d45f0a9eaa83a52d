// The GUID atom table (a file format: the numbers are fixed) and the interned
// parameter names.
#include "Automation/guid_atom_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/automation.h"

namespace {

using platform::com::parseGuid;

// The table as the file format fixes it: row n has atom n.
const char* const kAtomRows[115] = {
    "{B7BDD946-001C-11D4-8544-009027DC745A}", "{B7BDD956-001C-11D4-8544-009027DC745A}",
    "{86FB67FF-6838-415D-AADE-E48E4E03E5F7}", "{B7BDD95A-001C-11D4-8544-009027DC745A}",
    "{B7BDD95F-001C-11D4-8544-009027DC745A}", "{6FA5C1CD-1C8D-11D4-854E-009027DC745A}",
    "{F35A36A3-276D-11D4-8550-009027DC745A}", "{E38CF480-4AC7-11D4-8ECE-00104BC92503}",
    "{6FA5C1CC-1C8D-11D4-854E-009027DC745A}", "{B7BDD963-001C-11D4-8544-009027DC745A}",
    "{B7BDD964-001C-11D4-8544-009027DC745A}", "{B7BDD965-001C-11D4-8544-009027DC745A}",
    "{B7BDD962-001C-11D4-8544-009027DC745A}", "{20129444-5842-4BA8-AF37-9CBC07C32392}",
    "{449E2274-A538-41D9-BFF2-13BFA642F558}", "{934C883E-1D13-11D4-854E-009027DC745A}",
    "{B7BDD966-001C-11D4-8544-009027DC745A}", "{4B94EB27-9AD7-4DDE-A6E8-B11FEBBEB734}",
    "{F8380E4C-50BD-4F2C-BC04-CE410A4F165D}", "{B7BDD967-001C-11D4-8544-009027DC745A}",
    "{B7BDD968-001C-11D4-8544-009027DC745A}", "{B7BDD969-001C-11D4-8544-009027DC745A}",
    "{B7BDD96A-001C-11D4-8544-009027DC745A}", "{B7BDD96B-001C-11D4-8544-009027DC745A}",
    "{B7BDD96C-001C-11D4-8544-009027DC745A}", "{B7BDD96D-001C-11D4-8544-009027DC745A}",
    "{B7BDD96E-001C-11D4-8544-009027DC745A}", "{B7BDD96F-001C-11D4-8544-009027DC745A}",
    "{B7BDD970-001C-11D4-8544-009027DC745A}", "{B7BDD971-001C-11D4-8544-009027DC745A}",
    "{B7BDD972-001C-11D4-8544-009027DC745A}", "{B7BDD973-001C-11D4-8544-009027DC745A}",
    "{B7BDD977-001C-11D4-8544-009027DC745A}", "{B7BDD974-001C-11D4-8544-009027DC745A}",
    "{B7BDD975-001C-11D4-8544-009027DC745A}", "{B7BDD976-001C-11D4-8544-009027DC745A}",
    "{F12EFB40-5389-11D4-8ECE-00104BC92503}", "{B7BDD947-001C-11D4-8544-009027DC745A}",
    "{B7BDD948-001C-11D4-8544-009027DC745A}", "{B7BDD949-001C-11D4-8544-009027DC745A}",
    "{B7BDD94A-001C-11D4-8544-009027DC745A}", "{B7BDD94B-001C-11D4-8544-009027DC745A}",
    "{B7BDD94C-001C-11D4-8544-009027DC745A}", "{B7BDD94D-001C-11D4-8544-009027DC745A}",
    "{B7BDD94E-001C-11D4-8544-009027DC745A}", "{B7BDD94F-001C-11D4-8544-009027DC745A}",
    "{B7BDD950-001C-11D4-8544-009027DC745A}", "{76AC3E33-1AFA-454B-B317-F8CBC7DBA17F}",
    "{F2E61C62-284F-11D4-8550-009027DC745A}", "{F70B12D4-284F-11D4-8550-009027DC745A}",
    "{B7BDD951-001C-11D4-8544-009027DC745A}", "{8F81D335-CBC4-415A-8B7D-8753144D5D7D}",
    "{D9549631-7A75-4C7A-8F4B-FE9FA6D5007F}", "{54ED9816-EF8E-4A21-A138-768A2BC3FA9B}",
    "{B7BDD952-001C-11D4-8544-009027DC745A}", "{0220D78D-8256-4502-8366-91734E75FC3F}",
    "{EBE055F2-439C-42C2-9A9F-32F00FE49A0C}", "{4243FE6A-92BB-47A3-89B5-43598BF077FB}",
    "{03EEC842-853D-47FE-9D50-317627A9B931}", "{27C8CB60-388A-11D4-9CD2-0050DAC9CAC1}",
    "{27C8CB61-388A-11D4-9CD2-0050DAC9CAC1}", "{27C8CB67-388A-11D4-9CD2-0050DAC9CAC1}",
    "{27C8CB68-388A-11D4-9CD2-0050DAC9CAC1}", "{27C8CB6A-388A-11D4-9CD2-0050DAC9CAC1}",
    "{27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1}", "{27C8CB6C-388A-11D4-9CD2-0050DAC9CAC1}",
    "{27C8CB6D-388A-11D4-9CD2-0050DAC9CAC1}", "{27C8CB6E-388A-11D4-9CD2-0050DAC9CAC1}",
    "{B7BDD953-001C-11D4-8544-009027DC745A}", "{B7BDD954-001C-11D4-8544-009027DC745A}",
    "{B7BDD955-001C-11D4-8544-009027DC745A}", "{934C883C-1D13-11D4-854E-009027DC745A}",
    "{E7C35994-2A89-11D4-8552-009027DC745A}", "{E1B532A8-5AB9-47D5-8CD8-539F6888F3D6}",
    "{E86E49D7-898C-462F-9880-66DBD395A0AD}", "{9325E6AD-17D7-4CD1-9013-69D341950860}",
    "{B7BDD957-001C-11D4-8544-009027DC745A}", "{B7BDD958-001C-11D4-8544-009027DC745A}",
    "{B7BDD959-001C-11D4-8544-009027DC745A}", "{B7BDD95B-001C-11D4-8544-009027DC745A}",
    "{B7BDD95C-001C-11D4-8544-009027DC745A}", "{B7BDD95D-001C-11D4-8544-009027DC745A}",
    "{B7BDD95E-001C-11D4-8544-009027DC745A}", "{6E8D8B0F-627B-4CA0-81DE-F6712F345D54}",
    "{B05FF56C-C049-4665-8ADC-570BA347D49F}", "{41920687-E920-4FD5-BD62-78CDADF5AA25}",
    "{B7BDD960-001C-11D4-8544-009027DC745A}", "{B7BDD961-001C-11D4-8544-009027DC745A}",
    "{BE42EDAB-A455-4F0A-AF85-AF2768590CAA}", "{2C55C121-7653-42F6-8609-890F2F9EF8BF}",
    "{6A46CFAF-F9B0-47DC-9D8F-21D51BD86227}", "{4EBCC744-E83E-4C85-AC92-6177217BD097}",
    "{C4CC0A5F-D848-4AF6-BA70-19645791BCBC}", "{F29BD561-FCBB-47BA-8733-9F0F1CF296E1}",
    "{86F12E89-D3E7-46D7-B46E-4A4791EEBBDF}", "{28B80E49-CF8F-4511-A108-572CC16F2419}",
    "{57140374-FA16-48C5-8B89-A2755F74CD93}", "{825E90C9-9F03-4873-85BF-94ABCD6D06D2}",
    "{3397148B-64E8-4F21-835E-D1BC428B654E}", "{EE2C94FE-219D-4E7D-B868-9C67A34A8AAB}",
    "{F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D}", "{8DD98A73-0CEB-4643-9116-D57B17274433}",
    "{6F59A809-1B32-4BC4-843B-1F9225FD0352}", "{638B2CDA-96FB-412B-81E0-CB9898B6AEBC}",
    "{50EF9480-CDBF-4F40-B211-9B22938D6ADA}", "{08A6516D-41E4-4398-A283-C92733A2AD1B}",
    "{897B6960-9F58-46B0-A75E-C53EF4439D0F}", "{76944362-CCC2-40D5-801D-8B22A9EFC5F6}",
    "{FD4B3793-0CBE-4A06-A1F9-0F4A075218F9}", "{0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88}",
    "{33381FE0-87FB-4F44-9C17-3A604E6E2A53}", "{0564EB7F-C8BE-43C9-8721-6BEBD8CF621E}",
    "{54F3B435-DDE1-40A7-A260-CB91F1DEC56F}", "{CFA692BD-659F-48D1-8A4C-716B0B1E6A9B}",
    "{B49E23AE-221F-4531-9A15-DD636211DF28}",
};

// A text that does not parse is reported with its spelling, and the zeroed GUID is returned so
// that the caller can go on.
GUID parsed(const char* text) {
    GUID g{};
    EXPECT_TRUE(parseGuid(std::string_view(text), &g)) << text;
    return g;
}

TEST(GuidAtoms, EveryRowRoundTripsWithItsFixedNumber) {
    // Atoms count from 1 and the array from 0, so atom n is checked against kAtomRows[n - 1].
    // Testing both directions also catches a GUID that stands in two rows: GuidToAtom can give
    // just one number for it, and the other row would fail.
    for (std::uint16_t atom = 1; atom <= 115; ++atom) {
        SCOPED_TRACE(kAtomRows[atom - 1]);
        const GUID guid = parsed(kAtomRows[atom - 1]);
        EXPECT_EQ(AtomToGuid(atom), guid);
        EXPECT_EQ(GuidToAtom(guid), atom);
    }
}

TEST(GuidAtoms, SpecialAndUnknownValues) {
    // Differs from row 1 in a single byte, the last of the first field (FF against 46), so a
    // lookup that compares only part of a GUID would wrongly find a row.
    const GUID outside = parsed("{B7BDD9FF-001C-11D4-8544-009027DC745A}");
    EXPECT_EQ(GuidToAtom(GUID_NULL), 0);
    // The all-ones GUID has a number of its own outside the rows, and AtomToGuid(0xFFFF) in the
    // cases below turns it back.
    EXPECT_EQ(GuidToAtom(GUID_ALLONES), 0xFFFF);
    EXPECT_EQ(GuidToAtom(outside), 0);
    // An unknown GUID does not survive the trip: it becomes atom 0, and atom 0 reads back as
    // GUID_NULL. Code that has to keep such a GUID must store it in another way.
    EXPECT_EQ(AtomToGuid(GuidToAtom(outside)), GUID_NULL);

    // The edges of the number range: 0 below the first row, 116 just past the last, a value with
    // the top bit set, and 0xFFFE right beside the special 0xFFFF. Numbers without a row give
    // GUID_NULL and must not index outside the table.
    const struct {
        std::uint16_t atom;
        GUID guid;
    } cases[] = {{0, GUID_NULL},
                 {116, GUID_NULL},
                 {0x8000, GUID_NULL},
                 {0xFFFE, GUID_NULL},
                 {0xFFFF, GUID_ALLONES}};
    for (const auto& c : cases)
        EXPECT_EQ(AtomToGuid(c.atom), c.guid) << c.atom;
}

TEST(GuidAtoms, SharedNamesHaveTheirAtoms) {
    // Ties the constants used in code to their row numbers. A constant with a mistyped GUID would
    // give 0 here, and a moved row a different number.
    EXPECT_EQ(GuidToAtom(CONNTYPE_AUDIO), 1);
    EXPECT_EQ(GuidToAtom(CONNTYPE_WIDGET), 6);
    EXPECT_EQ(GuidToAtom(CONNTYPE_HIDDEN), 7);
    EXPECT_EQ(GuidToAtom(CONTAINER_TRACK), 10);
    EXPECT_EQ(GuidToAtom(CATEGORY_MIXER), 17);
    EXPECT_EQ(GuidToAtom(CONTAINER_BUS), 91);
    // 108 rows carry a default name; several rows share one.
    int named = 0;
    // Adds 1 for a row with a name id and 0 for a row without; an id of 0 means no default name,
    // which holds for 7 of the 115 rows.
    for (const GuidAtomRow& row : GuidAtomRows())
        named += row.defaultNameId != 0;
    EXPECT_EQ(named, 108);
    // The rows are indexed from 0 here, so these two are atoms 51 and 52, and index 9 below is
    // atom 10, CONTAINER_TRACK.
    EXPECT_EQ(GuidAtomRows()[50].defaultNameId, GuidAtomRows()[51].defaultNameId);
    EXPECT_EQ(GuidAtomRows()[9].defaultNameId, 27662);
}

TEST(InternedNames, EqualTextGivesTheSameStableCopy) {
    // Two separate buffers with equal text, so that the equal pointers further down can only come
    // from comparing the text.
    std::u16string a = u"Volume", b = u"Volume";
    const WCHAR* first = InternName(a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, a.c_str());
    a = u"changed";  // the caller's buffer is not what was kept
    EXPECT_EQ(std::u16string(first), u"Volume");
    // Equal text gives the same address, which lets callers compare interned names by pointer.
    EXPECT_EQ(InternName(b.c_str()), first);
    EXPECT_NE(InternName(u"Pan"), first);
    // Null stays null, while the empty string counts as a name and gets a real pointer.
    EXPECT_EQ(InternName(nullptr), nullptr);
    EXPECT_NE(InternName(u""), nullptr);
    // Many more names do not move the ones already kept.
    for (int i = 0; i < 1000; ++i)
        InternName(std::u16string(u"name ")
                       .append(1, char16_t(u'A' + i % 26))
                       .append(std::u16string(i / 26 + 1, u'x'))
                       .c_str());
    // The 1000 names in the loop differ from one another: the letter repeats after 26 rounds, but
    // the run of x grows by one each time. Round 0 gives "name Ax", round 26 "name Axx" and round
    // 999 an L with 39 x. The store has to grow, and the address handed out at the start must
    // still hold.
    EXPECT_EQ(InternName(u"Volume"), first);
}

// Conversions and interning from many threads at once; run under the thread
// sanitizer in the sanitizer configuration.
TEST(InternedNames, ConcurrentUseFromManyThreads) {
    std::vector<std::thread> threads;
    // Mismatches are counted here and checked once after the threads have ended, which keeps the
    // test macros out of the threads.
    std::atomic<int> wrong{0};
    // Sized before the first thread starts. Each thread writes its own slot, so the vector needs
    // no lock, and it must not grow while they run.
    std::vector<const WCHAR*> seen(8);
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop goes on changing t; the counter
        // and the vector are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([t, &wrong, &seen] {
            // Plain lookups run in parallel with the interning of other threads, so building or
            // reading the atom table must hold up under concurrent first use.
            for (std::uint16_t atom = 1; atom <= 115; ++atom) {
                if (GuidToAtom(AtomToGuid(atom)) != atom)
                    ++wrong;
            }
            // The names are the 26 single letters, begun at a different letter in each thread.
            // Thread 0 starts at a and thread 3 at d, so the threads meet on the same names, some
            // adding while others look up.
            for (int i = 0; i < 200; ++i)
                InternName(std::u16string(1, char16_t(u'a' + (i + t) % 26)).c_str());
            seen[t] = InternName(u"shared by all threads");
        });
    }
    // The joins must come before the checks: they make the threads' writes to seen visible here.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Whichever thread interned the text first, the others must have received its copy and not one
    // of their own.
    for (const WCHAR* p : seen)
        EXPECT_EQ(p, seen[0]);
}

}  // namespace
