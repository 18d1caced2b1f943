#pragma once

namespace quellmora::app {

// The core's only entry point: reads the command line, assembles the application and runs its
// event loop on the calling thread. Returns only when the application ends.
int run(int argc, char** argv);

}  // namespace quellmora::app
