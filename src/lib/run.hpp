#pragma once

namespace quellmora::app {

// The core's only entry point: assembles the application and runs its event loop on the calling
// thread. Returns only when the application ends.
int run();

}  // namespace quellmora::app
