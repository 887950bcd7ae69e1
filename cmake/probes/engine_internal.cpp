// Includes an internal header of the package engine. It compiles with the engine's own
// include roots, and must not compile as a file of the application, which reaches the
// engine only through the reading core.
#include "engine/package/container.h"
