// Tagged non-paged pool of the kernel executive substitute.
#pragma once

#include "platform/base/types.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// Block of at least `bytes` bytes, or null (pool exhausted, injected failure, or above dispatch level).
// Contents are not cleared, as on the platform.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);
