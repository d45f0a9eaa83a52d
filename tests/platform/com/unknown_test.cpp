#include "platform/com/unknown.h"

#include <gtest/gtest.h>

#include "platform/com/marshal.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::CreateComObject;
using platform::com::MakeComObject;
using platform::com::ppvArg;
using platform::com::uuidof;

struct IFoo : IUnknown {
    VEXIL_INTERFACE_ID(IFoo, "5D0B8D9E-3C5A-4B0E-9F4B-2E1A6C7D8E01");
    virtual int Foo() = 0;
};
struct IFooEx : IFoo {
    VEXIL_INTERFACE_ID(IFooEx, "5D0B8D9E-3C5A-4B0E-9F4B-2E1A6C7D8E02");
    using InterfaceBase = IFoo;
    virtual int FooEx() = 0;
};
struct IBar : IUnknown {
    VEXIL_INTERFACE_ID(IBar, "5D0B8D9E-3C5A-4B0E-9F4B-2E1A6C7D8E03");
    virtual int Bar() = 0;
};

struct INone : IUnknown {
    VEXIL_INTERFACE_ID(INone, "5D0B8D9E-3C5A-4B0E-9F4B-2E1A6C7D8E0F");
};

ULONG refCount(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// Implements IFooEx (and so IFoo) and IBar; records its destruction.
class Widget : public ComObject<Widget, IFooEx, IBar> {
public:
    explicit Widget(bool* destroyed = nullptr, HRESULT finalResult = S_OK)
        : destroyed_(destroyed), finalResult_(finalResult) {}
    ~Widget() override {
        if (destroyed_)
            *destroyed_ = true;
    }
    HRESULT FinalConstruct() { return finalResult_; }
    int Foo() override { return 1; }
    int FooEx() override { return 2; }
    int Bar() override { return 3; }

private:
    bool* destroyed_;
    HRESULT finalResult_;
};

TEST(ComPtrTest, ReferenceCounting) {
    bool destroyed = false;
    ComPtr<Widget> w = MakeComObject<Widget>(&destroyed);
    ASSERT_TRUE(w);
    IFoo* raw = w.Get();
    EXPECT_EQ(refCount(raw), 1u);
    {
        ComPtr<IFoo> copy(raw);  // from a raw pointer: adds a reference
        EXPECT_EQ(refCount(raw), 2u);
        ComPtr<IFoo> copy2 = copy;  // copy adds
        EXPECT_EQ(refCount(raw), 3u);
        ComPtr<IFoo> moved = std::move(copy2);  // move does not
        EXPECT_EQ(refCount(raw), 3u);
        EXPECT_FALSE(copy2);
        moved = moved;  // self-assignment keeps the count
        EXPECT_EQ(refCount(raw), 3u);
        moved = nullptr;
        EXPECT_EQ(refCount(raw), 2u);
    }
    EXPECT_EQ(refCount(raw), 1u);

    // Detach hands the reference out, Attach takes one over.
    IFoo* detached = ComPtr<IFoo>(raw).Detach();
    EXPECT_EQ(refCount(raw), 2u);
    ComPtr<IFoo> owner;
    owner.Attach(detached);
    EXPECT_EQ(refCount(raw), 2u);
    owner.Reset();
    EXPECT_EQ(refCount(raw), 1u);

    // The out-parameter address releases what was held before.
    ComPtr<IFoo> out(raw);
    EXPECT_EQ(refCount(raw), 2u);
    EXPECT_EQ(out.ReleaseAndGetAddressOf(), out.GetAddressOf());
    EXPECT_FALSE(out);
    EXPECT_EQ(refCount(raw), 1u);

    EXPECT_FALSE(destroyed);
    w.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(ComPtrTest, AsAndConversions) {
    ComPtr<Widget> w = MakeComObject<Widget>();
    ComPtr<IFooEx> ex = w;  // derived to base: adds a reference
    ComPtr<IFoo> foo = ex;
    EXPECT_EQ(foo->Foo(), 1);
    EXPECT_EQ(refCount(foo.Get()), 3u);  // w, ex, foo

    ComPtr<IBar> bar;
    EXPECT_EQ(foo.As(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 3);
    EXPECT_EQ(refCount(foo.Get()), 4u);

    ComPtr<INone> none;
    EXPECT_EQ(foo.As(&none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_FALSE(foo.As<INone>());
    EXPECT_EQ(ComPtr<IFoo>().As(&bar), E_POINTER);
    EXPECT_FALSE(bar);  // cleared even on failure, releasing what it held
    EXPECT_EQ(refCount(foo.Get()), 3u);

    IFoo* copied = nullptr;
    EXPECT_EQ(foo.CopyTo(&copied), S_OK);
    EXPECT_EQ(refCount(copied), 4u);
    copied->Release();
}

TEST(ComObjectTest, QueryInterfaceTable) {
    ComPtr<Widget> w = MakeComObject<Widget>();
    IUnknown* identity = nullptr;
    ASSERT_EQ(w->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&identity)), S_OK);

    // Every interface, the base chain included, answers with the same identity.
    for (const GUID* iid : {&uuidof<IFoo>(), &uuidof<IFooEx>(), &uuidof<IBar>()}) {
        SCOPED_TRACE(platform::com::formatGuid(*iid));
        void* p = nullptr;
        ASSERT_EQ(w->QueryInterface(*iid, &p), S_OK);
        ASSERT_NE(p, nullptr);
        IUnknown* back = nullptr;
        auto* asUnknown = static_cast<IUnknown*>(p);  // every interface starts with IUnknown
        ASSERT_EQ(asUnknown->QueryInterface(uuidof<IUnknown>(), reinterpret_cast<void**>(&back)),
                  S_OK);
        EXPECT_EQ(back, identity);
        back->Release();
        asUnknown->Release();
    }
    // The pointers are of the right interface.
    ComPtr<IFooEx> ex;
    ASSERT_EQ(w->QueryInterface(IID_PPV_ARGS(ex.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(ex->FooEx(), 2);
    ComPtr<IBar> bar;
    ASSERT_EQ(ex.As(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 3);

    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(w->QueryInterface(uuidof<IClassFactory>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w->QueryInterface(uuidof<IFoo>(), nullptr), E_POINTER);
    identity->Release();
    EXPECT_EQ(refCount(ex.Get()), 3u);  // w, ex, bar: nothing leaked
}

TEST(ComObjectTest, CreationFailuresDestroyTheObject) {
    bool destroyed = false;
    IFoo* foo = reinterpret_cast<IFoo*>(1);
    EXPECT_EQ(CreateComObject<Widget>(nullptr, uuidof<IFoo>(), ppvArg(&foo), &destroyed, E_ABORT),
              E_ABORT);
    EXPECT_EQ(foo, nullptr);
    EXPECT_TRUE(destroyed);

    destroyed = false;
    EXPECT_EQ(CreateComObject<Widget>(nullptr, uuidof<IClassFactory>(), ppvArg(&foo), &destroyed),
              E_NOINTERFACE);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(CreateComObject<Widget>(nullptr, uuidof<IFoo>(), nullptr), E_POINTER);

    destroyed = false;
    EXPECT_FALSE(MakeComObject<Widget>(&destroyed, E_FAIL));
    EXPECT_TRUE(destroyed);
}

// ------------------------------------------------------------ aggregation

class InnerBar : public ComObject<InnerBar, IBar> {
public:
    explicit InnerBar(bool* destroyed) : destroyed_(destroyed) {}
    ~InnerBar() override { *destroyed_ = true; }
    int Bar() override { return 30; }

private:
    bool* destroyed_;
};

class Refuser : public ComObject<Refuser, IBar> {
public:
    static constexpr bool kAggregatable = false;
    int Bar() override { return 0; }
};

// An object that answers IBar through an aggregated inner object.
class OuterFoo : public ComObject<OuterFoo, IFoo> {
public:
    OuterFoo(bool* outerDestroyed, bool* innerDestroyed)
        : outerDestroyed_(outerDestroyed), innerDestroyed_(innerDestroyed) {}
    ~OuterFoo() override { *outerDestroyed_ = true; }
    HRESULT FinalConstruct() {
        return CreateComObject<InnerBar>(GetControllingUnknown(), uuidof<IUnknown>(),
                                         ppvArg(inner_.ReleaseAndGetAddressOf()), innerDestroyed_);
    }
    int Foo() override { return 10; }
    IUnknown* inner() const { return inner_.Get(); }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        return inner_->QueryInterface(riid, ppv);
    }

private:
    bool* outerDestroyed_;
    bool* innerDestroyed_;
    ComPtr<IUnknown> inner_;
};

TEST(AggregationTest, OuterExposesInnerAndInnerDelegates) {
    bool outerGone = false, innerGone = false;
    ComPtr<IFoo> foo;
    ASSERT_EQ(CreateComObject<OuterFoo>(nullptr, uuidof<IFoo>(), ppvArg(foo.GetAddressOf()),
                                        &outerGone, &innerGone),
              S_OK);
    EXPECT_EQ(refCount(foo.Get()), 1u);

    // The outer answers the inner's interface.
    ComPtr<IBar> bar;
    ASSERT_EQ(foo.As(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 30);
    // References taken on the inner's interface count on the outer.
    EXPECT_EQ(refCount(foo.Get()), 2u);
    bar->AddRef();
    EXPECT_EQ(refCount(foo.Get()), 3u);
    bar->Release();

    // The inner's interface leads back to the outer's interfaces and identity.
    ComPtr<IFoo> fooAgain;
    ASSERT_EQ(bar.As(&fooAgain), S_OK);
    EXPECT_EQ(fooAgain.Get(), foo.Get());
    ComPtr<IUnknown> id1 = foo.As<IUnknown>();
    ComPtr<IUnknown> id2 = bar.As<IUnknown>();
    EXPECT_EQ(id1.Get(), id2.Get());
    fooAgain.Reset();
    id1.Reset();
    id2.Reset();

    // Releasing every outside reference destroys both.
    bar.Reset();
    EXPECT_FALSE(outerGone);
    foo.Reset();
    EXPECT_TRUE(outerGone);
    EXPECT_TRUE(innerGone);
}

TEST(AggregationTest, InnerUnknownIsNotDelegating) {
    bool outerGone = false, innerGone = false;
    ComPtr<OuterFoo> outer = MakeComObject<OuterFoo>(&outerGone, &innerGone);
    ASSERT_TRUE(outer);
    IUnknown* inner = outer->inner();
    // The inner's own unknown is not the outer's identity and counts apart.
    EXPECT_NE(static_cast<IUnknown*>(outer->GetControllingUnknown()), inner);
    EXPECT_EQ(refCount(inner), 1u);
    EXPECT_EQ(refCount(outer.Get()), 1u);
    // Its QueryInterface for IUnknown gives itself, for the outer's
    // interfaces nothing (it does not know them).
    ComPtr<IUnknown> self;
    ASSERT_EQ(inner->QueryInterface(uuidof<IUnknown>(), ppvArg(self.GetAddressOf())), S_OK);
    EXPECT_EQ(self.Get(), inner);
    void* p = nullptr;
    EXPECT_EQ(inner->QueryInterface(uuidof<IFoo>(), &p), E_NOINTERFACE);
}

TEST(AggregationTest, RefusalsGiveNoAggregation) {
    bool outerGone = false, innerGone = false;
    ComPtr<OuterFoo> outer = MakeComObject<OuterFoo>(&outerGone, &innerGone);
    IUnknown* controlling = outer->GetControllingUnknown();

    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CreateComObject<Refuser>(controlling, uuidof<IUnknown>(), ppvArg(&out)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // Asking an aggregated object for anything but IUnknown is refused too.
    IBar* bar = nullptr;
    bool gone = false;
    EXPECT_EQ(CreateComObject<InnerBar>(controlling, uuidof<IBar>(), ppvArg(&bar), &gone),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(refCount(controlling), 1u);
}

// ------------------------------------------------- free-threaded marshaler

class Marshalled : public ComObject<Marshalled, IFoo> {
public:
    explicit Marshalled(bool* destroyed) : destroyed_(destroyed) {}
    ~Marshalled() override { *destroyed_ = true; }
    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(),
                                             marshaler_.ReleaseAndGetAddressOf());
    }
    int Foo() override { return 5; }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == uuidof<IMarshal>())
            return marshaler_->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }

private:
    bool* destroyed_;
    ComPtr<IUnknown> marshaler_;
};

TEST(FreeThreadedMarshalerTest, AggregatedAnswersIMarshalAndDelegates) {
    bool destroyed = false;
    ComPtr<IFoo> foo;
    ASSERT_EQ(CreateComObject<Marshalled>(nullptr, uuidof<IFoo>(), ppvArg(foo.GetAddressOf()),
                                          &destroyed),
              S_OK);
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(foo.As(&marshal), S_OK);
    EXPECT_EQ(refCount(foo.Get()), 2u);
    ComPtr<IFoo> back;
    ASSERT_EQ(marshal.As(&back), S_OK);
    EXPECT_EQ(back.Get(), foo.Get());
    EXPECT_EQ(back->Foo(), 5);
    CLSID cls{};
    EXPECT_EQ(marshal->GetUnmarshalClass(uuidof<IFoo>(), nullptr, 0, nullptr, 0, &cls), E_NOTIMPL);

    back.Reset();
    marshal.Reset();
    foo.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(FreeThreadedMarshalerTest, StandAloneAndArguments) {
    ComPtr<IUnknown> ftm;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, ftm.GetAddressOf()), S_OK);
    EXPECT_TRUE(ftm.As<IMarshal>());
    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
