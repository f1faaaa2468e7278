// BSTR: a UTF-16 string in task memory with its byte length in the 4 bytes before it, always terminated.
#pragma once

#include "platform/base/types.h"

namespace platform::com {

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Null for a null source or when memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// `length` characters copied from text (null text: left zero).
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR s);
// Characters and bytes, without the terminator; 0 for null.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

}  // namespace platform::com
