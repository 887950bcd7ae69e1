// The reading page's files, compressed at build time and compiled in (target
// vireo_page_assets, generated from the page's build output).
#pragma once

#include "shell/context.h"

namespace app::config {

// The static table of the embedded page; the data lives as long as the program.
shell::AssetTable page_assets();

}  // namespace app::config
