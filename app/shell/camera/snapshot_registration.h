// Registers the main window with the outside still-button service: under the device key of the first
// installed camera of a model, "SnapshotNotifyMsg" = WM_SNAPSHOT_NOTIFY and "SnapshotNotifyWnd" = the
// main window handle. Every registry failure ends the step silently.
#pragma once

namespace hubvane {

// modelKey: a key below HKEY_LOCAL_MACHINE holding values "ii0000" .. "ii0098", each the registry path
// of one installed camera's device key; the part from "System\" on is used. Null or "" does nothing.
void RegisterSnapshotWindow(const char16_t* modelKey);
// Both model keys, in order; taken from OHubvane.set [Snapshot] "Model1"/"Model2" when present.
void RegisterSnapshotWindowForModels();

}  // namespace hubvane
