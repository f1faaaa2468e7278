// What the installation registers for the proxy, per property set of a filter:
//   HKLM\SYSTEM\CurrentControlSet\Control\MediaInterfaces\{set}: a plug-in; its class id is the
//     set's GUID, and the proxy creates it aggregated for a filter that answers the set;
//   HKLM\SYSTEM\CurrentControlSet\Control\MediaSets\{set}\PropertyPages\{page}: a property page
//     class that the proxy lists for such a filter.
#pragma once

#include <vector>

#include "platform/base/guid.h"
#include "platform/com/hresult.h"

namespace platform::ksproxy {

HRESULT registerInterfaceHandler(const GUID& set);
HRESULT registerPropertyPage(const GUID& set, const CLSID& page);
// Removes the set's plug-in and pages.
HRESULT unregisterPropertySet(const GUID& set);

// Registered plug-in sets and the pages of one set, in key order.
std::vector<GUID> interfaceHandlerSets();
std::vector<CLSID> propertyPagesOf(const GUID& set);
// Every set that has pages registered.
std::vector<GUID> propertyPageSets();

}  // namespace platform::ksproxy
