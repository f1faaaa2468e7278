// The kernel-streaming proxy filter: the user-mode object through which programs reach a filter of a
// kernel-streaming driver (here: through platform/ks's user-mode calls, in-process or via the device
// host). It answers
//   IKsObject              the filter handle (already while its plug-ins are built),
//   IKsControl             IOCTL_KS_PROPERTY / METHOD / ENABLE_EVENT / DISABLE_EVENT on that handle
//                          (the camera's still-button set among the events),
//   IKsPropertySet         property requests by set, id and instance data,
//   IAMVideoProcAmp        the driver's VideoProcAmp set, ranges from basic support and default values,
//   IAMVideoControl        the driver's VideoControl set,
//   ISpecifyPropertyPages  the page class ids registered for the sets the filter answers,
// the filter part a media layer installs (SetFilterPartCreator: the graph filter with its pins), and
// every interface of its plug-ins: for each registered plug-in set (media_registry.h) that the filter
// answers, the class whose id is the set's GUID is created with the proxy as its outer unknown.
// Queries the proxy does not answer itself go to the filter part, then to the plug-ins in
// registration order; all of them answer queries through the proxy, so the object has one identity.
#pragma once

#include <string>

#include "platform/com/unknown.h"

namespace platform::ksproxy {

// Opens the filter (a path of KsEnumerateFilters) and hands out `iid` of the new proxy.
// HRESULT_FROM_WIN32 of the open's error when the filter cannot be opened.
HRESULT CreateKsProxy(const std::string& filterPath, const IID& iid, void** object);

// Makes the filter part of a new proxy: an object aggregated by `outer` (which answers IKsObject
// while the part is built), handed out as its non-delegating unknown. A failure leaves the proxy
// without the part.
using FilterPartCreator = HRESULT (*)(platform::com::IUnknown* outer, platform::com::IUnknown** inner);
// Installs the creator for proxies made from now on (null: none); the last one wins.
void SetFilterPartCreator(FilterPartCreator create);

}  // namespace platform::ksproxy
