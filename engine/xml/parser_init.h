// The XML parser's one-time set-up for the whole process.
#pragma once

namespace vro::xml {

// Initialises libxml2 and installs an external-entity loader that refuses every load,
// so no document can pull in local files or reach the network through entities or an
// external DTD. The loader is process-wide. Safe to call any number of times from any
// thread; every parse of the engine calls it first.
void InitializeParser();

}  // namespace vro::xml
