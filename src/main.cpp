/*
 * Passes the command line to app::run, whose result becomes the exit status.
 */
#include "run.hpp"

int main(int argc, char** argv) {
  return quellmora::app::run(argc, argv);
}
