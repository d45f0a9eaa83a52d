// The project document's lookup of a track's envelope stream: by parameter and index (-1 for
// any), narrowed by container kind, number and GUID when given, first match in stream order;
// streams without an envelope are passed over and left without one.
#include <optional>
#include <vector>

#include "interfaces/automation.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_automation_document.h"
#include "tests/ui/commands/doc_commands_window.h"

namespace {

constexpr GUID kLookupParam = platform::com::guidOf("5E1A0C11-7A2B-4C3D-9E4F-0123456789AB");
constexpr GUID kLookupOtherParam = platform::com::guidOf("5E1A0C12-7A2B-4C3D-9E4F-0123456789AB");
constexpr GUID kLookupContainer = platform::com::guidOf("5E1A0C13-7A2B-4C3D-9E4F-0123456789AB");

class DocEnvelopeLookupTest : public doc_window_test::DocWindowTest {
protected:
    // The project's envelopes live in an automation document that can hold them.
    DocEnvelopeLookupTest() { audioDocs_.defaultAutomationDoc = &automation_; }
    // Adds a stream to track 101 and binds its envelope to kLookupParam. A failure to create it is
    // recorded and null returned; the caller's ASSERT_TRUE then ends the test.
    CStream* EnvelopeStream(const GUID& kind, std::int32_t number, const GUID& container, std::uint32_t index) {
        CStream* stream = CStream::CreateStream(Track(101), 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        if (stream)
            EXPECT_EQ(stream->SetEnvelopeTarget(kind, number, container, kLookupParam, index, CATEGORY_MIXER,
                                                GUID_NULL, false),
                      S_OK);
        return stream;
    }
    // The container number the stream's envelope was bound to.
    static INT BoundNumber(CStream* stream) {
        platform::com::ComPtr<IParamConnectionEnvelope> connection;
        // Attach() adds no reference of its own; the one handed over is released when the pointer
        // goes out of scope.
        connection.Attach(stream->GetEnvelopeConnection());
        GUID kind = GUID_NULL, container = GUID_NULL;
        INT number = -1;
        EXPECT_EQ(connection->GetContainerAttributes(&kind, &number, &container), S_OK);
        return number;
    }

    // audioDocs_ is given the address of this member in the constructor, so it must outlive the
    // lookups.
    vexil_test::FakeAutomationDocument automation_;
};

TEST_F(DocEnvelopeLookupTest, FirstStreamBoundToTheParameterOfAMatchingContainer) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(101));
    CTrack* track = Track(101);
    // The new track already has this stream, and it has no envelope. It stands first in stream
    // order, so the lookups meet it before any match.
    CStream* plain = track->GetStreamAt(0);
    ASSERT_NE(plain, nullptr);
    CStream* first = EnvelopeStream(CONTAINER_TRACK, 101, GUID_NULL, 2);
    CStream* second = EnvelopeStream(CONTAINER_TRACK, 101, GUID_NULL, 5);
    // Shares parameter and index 2 with the first stream and differs in kind and container GUID,
    // so only those two can tell them apart.
    CStream* onBus = EnvelopeStream(CONTAINER_BUS, 3, kLookupContainer, 2);
    ASSERT_TRUE(first && second && onBus);
    ASSERT_EQ(track->GetStreamCount(), 4);

    const GUID bus = CONTAINER_BUS, none = GUID_NULL, other = kLookupOtherParam;
    // The binding gives every container of the track the track's own number.
    const INT trackNumber = BoundNumber(first), missing = trackNumber + 1;
    // The bus stream asked for number 3 but reports the track's number, so the number alone does
    // not separate it from the others. The table therefore pairs a matching number with an index
    // or a kind.
    ASSERT_EQ(BoundNumber(onBus), trackNumber);
    struct Case {
        const char* what;
        GUID parameter;
        std::int32_t index;
        // Null leaves a criterion out. The order here, container before kind, is the order the
        // lookup takes them in.
        const GUID* container;
        const GUID* kind;
        const INT* number;
        CStream* expected;
    };
    // Example: parameter and index 2 fit both the first stream and the bus stream; adding the bus
    // kind leaves only the bus one. GUID_NULL is treated in two ways: as a kind it matches any, as
    // a container it matches only streams bound with GUID_NULL, such as the one at index 5.
    const Case cases[] = {
        {"any index: the first in stream order", kLookupParam, -1, nullptr, nullptr, nullptr, first},
        {"the index narrows", kLookupParam, 5, nullptr, nullptr, nullptr, second},
        {"an index no stream has", kLookupParam, 7, nullptr, nullptr, nullptr, nullptr},
        {"another parameter", kLookupOtherParam, -1, nullptr, nullptr, nullptr, nullptr},
        {"the container kind narrows", kLookupParam, -1, nullptr, &bus, nullptr, onBus},
        {"a GUID_NULL kind matches any", kLookupParam, -1, nullptr, &none, nullptr, first},
        {"the bound number matches", kLookupParam, 5, nullptr, nullptr, &trackNumber, second},
        {"the number and kind together", kLookupParam, 2, nullptr, &bus, &trackNumber, onBus},
        {"a number no container has", kLookupParam, -1, nullptr, nullptr, &missing, nullptr},
        {"the container GUID narrows", kLookupParam, -1, &kLookupContainer, nullptr, nullptr, onBus},
        {"a GUID_NULL container is a GUID like any other", kLookupParam, 5, &none, nullptr, nullptr, second},
        {"a container GUID no stream has", kLookupParam, -1, &other, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(doc_->FindEnvelopeStream(track, c.parameter, c.index, c.container, c.kind, c.number), c.expected);
    }
    EXPECT_FALSE(plain->HasEnvelopeObject()) << "the lookup made no envelope for a stream without one";
    EXPECT_EQ(doc_->FindEnvelopeStream(nullptr, kLookupParam, -1, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
