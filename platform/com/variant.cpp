// VARIANT life cycle and the few conversions property bags need.
#include "platform/com/variant.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/utf16.h"

namespace platform::com {

namespace {

bool isInteger(VARTYPE t) {
    switch (t) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
        case VT_BOOL:
        case VT_ERROR:
            return true;
        default:
            return false;
    }
}

// Integer value of an integer variant (unsigned 64-bit values above INT64_MAX wrap, as a cast would).
LONGLONG integerOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return v.cVal;
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_I8:
            return v.llVal;
        case VT_INT:
            return v.intVal;
        case VT_UI1:
            return v.bVal;
        case VT_UI2:
            return v.uiVal;
        case VT_UI4:
            return v.ulVal;
        case VT_UI8:
            return static_cast<LONGLONG>(v.ullVal);
        case VT_UINT:
            return v.uintVal;
        case VT_BOOL:
            return v.boolVal ? -1 : 0;
        case VT_ERROR:
            return v.scode;
        default:
            return 0;
    }
}

// Stores n in a variant of type t; false when it does not fit.
bool storeInteger(VARIANT* v, VARTYPE t, LONGLONG n) {
    auto fits = [n](LONGLONG lo, LONGLONG hi) { return n >= lo && n <= hi; };
    switch (t) {
        case VT_I1:
            if (!fits(-128, 127)) return false;
            v->cVal = static_cast<CHAR>(n);
            break;
        case VT_I2:
            if (!fits(-32768, 32767)) return false;
            v->iVal = static_cast<SHORT>(n);
            break;
        case VT_I4:
        case VT_INT:
            if (!fits(INT32_MIN, INT32_MAX)) return false;
            v->lVal = static_cast<LONG>(n);
            break;
        case VT_I8:
            v->llVal = n;
            break;
        case VT_UI1:
            if (!fits(0, 255)) return false;
            v->bVal = static_cast<BYTE>(n);
            break;
        case VT_UI2:
            if (!fits(0, 65535)) return false;
            v->uiVal = static_cast<USHORT>(n);
            break;
        case VT_UI4:
        case VT_UINT:
            if (!fits(0, UINT32_MAX)) return false;
            v->ulVal = static_cast<ULONG>(n);
            break;
        case VT_UI8:
            if (n < 0) return false;
            v->ullVal = static_cast<ULONGLONG>(n);
            break;
        case VT_BOOL:
            v->boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_ERROR:
            if (!fits(INT32_MIN, INT32_MAX)) return false;
            v->scode = static_cast<HRESULT>(n);
            break;
        default:
            return false;
    }
    v->vt = t;
    return true;
}

}  // namespace

void VariantInit(VARIANT* v) {
    std::memset(v, 0, sizeof(*v));
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
            if (v->punkVal) v->punkVal->Release();
            break;
        case VT_EMPTY:
        case VT_NULL:
            break;
        default:
            if (!isInteger(v->vt) && v->vt != VT_R4 && v->vt != VT_R8) return DISP_E_BADVARTYPE;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    if (target == source) return S_OK;
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) return hr;
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
        source->punkVal->AddRef();
    }
    *target = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT, VARTYPE type) {
    if (!target || !source) return E_INVALIDARG;
    if (source->vt == type) return VariantCopy(target, source);
    VARIANT out;
    VariantInit(&out);
    if (isInteger(source->vt) && isInteger(type)) {
        if (!storeInteger(&out, type, integerOf(*source))) return DISP_E_TYPEMISMATCH;
    } else if (isInteger(source->vt) && type == VT_BSTR) {
        std::u16string text = platform::base::toUtf16(std::to_string(integerOf(*source)));
        out.vt = VT_BSTR;
        out.bstrVal = SysAllocString(text.c_str());
        if (!out.bstrVal) return E_OUTOFMEMORY;
    } else if (source->vt == VT_BSTR && isInteger(type)) {
        std::string text = platform::base::toUtf8(source->bstrVal ? source->bstrVal : u"");
        char* end = nullptr;
        errno = 0;
        long long n = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || errno != 0 || *end != '\0' || !storeInteger(&out, type, n))
            return DISP_E_TYPEMISMATCH;
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    *target = out;
    return S_OK;
}

}  // namespace platform::com
