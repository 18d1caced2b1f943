#include "lib/run.hpp"

int main() { return quellmora::app::run(); }
