// Engine start-up for the facade.
#pragma once

namespace vro::sdk {

// Once per process: the archive kinds and the filter manager (InitializeSdk), then the
// decompression filter, so that items encryption.xml declares deflate-compressed are
// served inflated.
void initialize();

}  // namespace vro::sdk
