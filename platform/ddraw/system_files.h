// The DirectX files this platform stands for, as programs find them: version records of ddraw.dll and
// d3d9.dll (DirectX 9.0) in the system folder, which version checks read like the real files' versions.
#pragma once

namespace platform::ddraw {

// Writes the records into the system folder unless it already holds a ddraw.dll record (a folder a test
// or a user prepared stays as it is). False when the folder cannot be written.
bool installSystemFileRecords();

}  // namespace platform::ddraw
