// What a COM server module builds on: the object base with aggregation (CUnknown), the class factory
// over the module's factory-template table, and the module's exports.
//
// Header-only, its counts, table and helpers hidden, so that every module that includes it (each server
// .so and the program itself) has its own object count, lock count and template table, as a statically
// linked base library gives each module on the platform; server modules link with -Bsymbolic
// (kv_com_server) so that their copies of the inline members stay their own. A server defines
//     CFactoryTemplate g_Templates[] = {...};  int g_cTemplates = N;
// at global scope and puts KV_COM_SERVER_EXPORTS() in one source file.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/object.h"
#include "platform/com/registration.h"
#include "platform/com/unknown.h"

namespace platform::com {

#pragma GCC visibility push(hidden)
namespace detail {
inline std::atomic<LONG> gModuleObjects{0};  // live CUnknown objects and class factories of this module
inline std::atomic<LONG> gModuleLocks{0};    // LockServer(TRUE) not yet undone
}  // namespace detail

// Live objects and locks of the calling module (DllCanUnloadNow's inputs).
inline LONG ModuleObjectCount() {
    return detail::gModuleObjects.load();
}
inline LONG ModuleLockCount() {
    return detail::gModuleLocks.load();
}

// Stores `part` in *object and adds a reference through it (so on the owner for an interface part).
inline HRESULT GetInterface(IUnknown* part, void** object) {
    if (!object) return E_POINTER;
    *object = part;
    part->AddRef();
    return S_OK;
}
#pragma GCC visibility pop

// Object base with aggregation. The owner is the outer unknown, or the object's own non-delegating
// unknown when it has none. The count starts at 0; the last NonDelegatingRelease deletes the object.
class CUnknown {
  public:
    CUnknown(const char* name, IUnknown* outer, HRESULT* result = nullptr)
        : name_(name), owner_(outer ? outer : &inner_) {
        (void)result;
        inner_.self = this;
        ++detail::gModuleObjects;
    }
    virtual ~CUnknown() { --detail::gModuleObjects; }
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // IID_IUnknown: the non-delegating unknown with a non-delegating reference; else E_NOINTERFACE.
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown) {
            *object = &inner_;
            NonDelegatingAddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    virtual ULONG NonDelegatingAddRef() { return static_cast<ULONG>(++ref_); }
    virtual ULONG NonDelegatingRelease() {
        LONG left = --ref_;
        if (left == 0) {
            // A destructor that hands out and drops references must not delete twice.
            ref_ = 1;
            delete this;
            return 0;
        }
        return static_cast<ULONG>(left);
    }

    IUnknown* GetOwner() const { return owner_; }
    // The non-delegating unknown as an IUnknown: what CreateInstance hands out, what an outer holds.
    IUnknown* NonDelegatingUnknown() { return &inner_; }
    const char* Name() const { return name_; }
    LONG RefCount() const { return ref_.load(); }

  private:
    struct Inner final : IUnknown {
        CUnknown* self = nullptr;
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return self->NonDelegatingQueryInterface(iid, object);
        }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    const char* name_;
    Inner inner_;
    IUnknown* owner_;
    std::atomic<LONG> ref_{0};
};

// IUnknown of an interface part: everything goes to the owner.
#define DECLARE_IUNKNOWN                                             \
    HRESULT QueryInterface(const IID& iid, void** object) override { \
        return GetOwner()->QueryInterface(iid, object);              \
    }                                                                \
    ULONG AddRef() override {                                        \
        return GetOwner()->AddRef();                                 \
    }                                                                \
    ULONG Release() override {                                       \
        return GetOwner()->Release();                                \
    }

// Creation function of a template: the new object, or null with *result set (E_OUTOFMEMORY when the
// allocation failed). A failure left in *result makes the factory delete the object.
using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* result);
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
    const char16_t* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const void* m_pAMovieSetup_Filter;  // filter registration data, for the media layer
};

class CClassFactory final : public RefCounted<IClassFactory> {
  public:
    explicit CClassFactory(const CFactoryTemplate* t) : RefCounted(0), template_(t) {
        ++detail::gModuleObjects;
    }
    ~CClassFactory() override { --detail::gModuleObjects; }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceTable(iid, object, {{IID_IClassFactory, this}});
    }
    // Aggregation only through IID_IUnknown (E_NOINTERFACE otherwise).
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown* created = template_->m_lpfnNew(outer, &hr);
        if (!created) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete created;
            return hr;
        }
        created->NonDelegatingAddRef();
        hr = created->NonDelegatingQueryInterface(iid, object);
        created->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ++detail::gModuleLocks;
        else
            --detail::gModuleLocks;
        return S_OK;
    }

  private:
    const CFactoryTemplate* template_;
};

}  // namespace platform::com

#pragma GCC visibility push(hidden)
// The module's table (defined by the server).
extern platform::com::CFactoryTemplate g_Templates[];
extern int g_cTemplates;

namespace platform::com {

// A factory for a class of the table, as IUnknown or IClassFactory.
inline HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (*g_Templates[i].m_ClsID != clsid) continue;
        auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        *object = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

inline HRESULT ServerCanUnloadNow() {
    return ModuleObjectCount() == 0 && ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

// Writes (or removes) the class key of every template, with this module's own file as the server.
inline HRESULT ServerRegisterTemplates(BOOL doRegister) {
    std::u16string path = ModulePathOf(reinterpret_cast<const void*>(&g_Templates[0]));
    for (int i = 0; i < g_cTemplates; ++i) {
        HRESULT hr = doRegister ? RegisterInprocServer(*g_Templates[i].m_ClsID, g_Templates[i].m_Name, path)
                                : UnregisterInprocServer(*g_Templates[i].m_ClsID);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace platform::com

#pragma GCC visibility pop

// The four exports over the table.
#define KV_COM_SERVER_EXPORTS()                                                       \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(      \
        const CLSID& clsid, const IID& iid, void** object) {                          \
        return platform::com::ServerGetClassObject(clsid, iid, object);               \
    }                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {     \
        return platform::com::ServerCanUnloadNow();                                   \
    }                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {   \
        return platform::com::ServerRegisterTemplates(TRUE);                          \
    }                                                                                 \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { \
        return platform::com::ServerRegisterTemplates(FALSE);                         \
    }
