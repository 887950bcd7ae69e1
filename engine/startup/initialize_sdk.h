// Engine start-up.
#pragma once

namespace vro {

// Once per process, under its own mutex: registers the built-in archive kinds when the
// registry is empty (Archive::Initialize) and creates the empty process-wide filter
// manager when there is none. Later calls change nothing.
void InitializeSdk();

}  // namespace vro
