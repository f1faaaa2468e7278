// BSTR, VARIANT, property bags, class-id strings and the system device enumerator's plumbing.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "platform/com/bstr.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/variant.h"

using namespace platform::com;

TEST(Bstr, LengthPrefixAndTerminator) {
    BSTR s = SysAllocString(u"Kovrid");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 6u);
    EXPECT_EQ(SysStringByteLen(s), 12u);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 12u);
    EXPECT_EQ(s[6], u'\0');
    SysFreeString(s);

    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[2], u'b');
    SysFreeString(embedded);
    BSTR blank = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(blank[0], u'\0');
    EXPECT_EQ(blank[4], u'\0');
    SysFreeString(blank);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Variant, CopyClearAndConversions) {
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"42");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"42");
    VARIANT n;
    VariantInit(&n);
    ASSERT_EQ(VariantChangeType(&n, &a, 0, VT_I4), S_OK);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 42);
    VARIANT text;
    VariantInit(&text);
    ASSERT_EQ(VariantChangeType(&text, &n, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"42");

    struct Case {
        VARTYPE from;
        LONGLONG value;
        VARTYPE to;
        HRESULT expected;
    } cases[] = {
        {VT_I4, 300, VT_UI1, DISP_E_TYPEMISMATCH},
        {VT_I4, -1, VT_UI4, DISP_E_TYPEMISMATCH},
        {VT_I4, 255, VT_UI1, S_OK},
        {VT_I4, 5, VT_BOOL, S_OK},
        {VT_I4, 5, VT_R8, DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        VARIANT src, dst;
        VariantInit(&src);
        VariantInit(&dst);
        src.vt = c.from;
        src.llVal = c.value;
        src.lVal = static_cast<LONG>(c.value);
        EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.expected) << c.value << " to " << c.to;
        VariantClear(&dst);
    }
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_BSTR;
    bad.bstrVal = SysAllocString(u"12x");
    EXPECT_EQ(VariantChangeType(&n, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(n.lVal, 42);  // the target is untouched by a failed conversion

    for (VARIANT* v : {&a, &b, &n, &text, &bad}) {
        EXPECT_EQ(VariantClear(v), S_OK);
        EXPECT_EQ(v->vt, VT_EMPTY);
    }
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 0x77;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
}

TEST(PropertyBag, ReadWriteAndMissingNames) {
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(CreateMemoryPropertyBag(&bag), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"Kovrid Camera");
    ASSERT_EQ(bag->Write(u"FriendlyName", &v), S_OK);
    VariantClear(&v);

    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(bag->Read(u"friendlyname", &out, nullptr), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), u"Kovrid Camera");
    VariantClear(&out);
    out.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"FriendlyName", &out, nullptr), DISP_E_TYPEMISMATCH);
    VariantInit(&out);
    EXPECT_EQ(bag->Read(u"DevicePath", &out, nullptr), E_INVALIDARG);
    EXPECT_EQ(bag->Read(nullptr, &out, nullptr), E_POINTER);
    EXPECT_EQ(bag->Release(), 0u);
}

TEST(ClassIdStrings, RoundTrip) {
    const GUID g{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    char16_t text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &back), S_OK);
    EXPECT_EQ(back, g);
    EXPECT_EQ(CLSIDFromString(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", &back), CO_E_CLASSSTRING);
    void* block = CoTaskMemAlloc(0);
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

namespace {

constexpr CLSID kTestCategory{0x0BADCAFE, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kEmptyCategory{0x0BADCAFE, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};

class NamedMoniker final : public CUnknown, public IMoniker {
  public:
    explicit NamedMoniker(int n) : CUnknown("NamedMoniker", nullptr), n_(n) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(2 * sizeof(OLECHAR)));
        (*name)[0] = static_cast<OLECHAR>(u'0' + n_);
        (*name)[1] = 0;
        return S_OK;
    }

  private:
    int n_;
};

HRESULT threeDevices(std::vector<IMoniker*>* out) {
    for (int i = 0; i < 3; ++i) {
        IMoniker* m = nullptr;
        (new NamedMoniker(i))->NonDelegatingQueryInterface(IID_IMoniker, reinterpret_cast<void**>(&m));
        out->push_back(m);
    }
    return S_OK;
}
HRESULT noDevices(std::vector<IMoniker*>*) {
    return S_OK;
}

std::u16string nameOf(IMoniker* m) {
    LPOLESTR n = nullptr;
    m->GetDisplayName(nullptr, nullptr, &n);
    std::u16string s(n);
    CoTaskMemFree(n);
    return s;
}

}  // namespace

TEST(DeviceEnumerator, CategoriesFromProviders) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    LONG before = ModuleObjectCount();
    registerDeviceCategory(kTestCategory, threeDevices);
    registerDeviceCategory(kEmptyCategory, noDevices);
    Ptr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devices.putVoid()),
              S_OK);
    IEnumMoniker* e = reinterpret_cast<IEnumMoniker*>(1);
    EXPECT_EQ(devices->CreateClassEnumerator(kEmptyCategory, &e, 0), S_FALSE);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0), S_FALSE);
    ASSERT_EQ(devices->CreateClassEnumerator(kTestCategory, &e, 0), S_OK);

    IMoniker* batch[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, batch, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(nameOf(batch[0]), u"0");
    EXPECT_EQ(nameOf(batch[1]), u"1");
    Ptr<IEnumMoniker> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(e->Next(2, batch + 2, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(nameOf(batch[2]), u"2");
    EXPECT_EQ(e->Next(2, batch + 3, nullptr), E_POINTER);
    Ptr<IMoniker> fromClone;
    EXPECT_EQ(clone->Next(1, fromClone.put(), nullptr), S_OK);
    EXPECT_EQ(nameOf(fromClone.get()), u"2");
    fromClone.reset();
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    for (int i = 0; i < 3; ++i) batch[i]->Release();
    clone.reset();
    e->Release();
    devices.reset();
    EXPECT_EQ(ModuleObjectCount(), before);
    CoUninitialize();
}
