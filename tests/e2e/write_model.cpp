// Writes the tests' synthetic speech model to the path given, for the end-to-end suite.
#include <cstdio>
#include <exception>

#include "transcription/synthetic_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tavrin_e2e_model <model path>\n", stderr);
    return 2;
  }
  try {
    tavrin::testing::write_synthetic_model(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not write the model: %s\n", e.what());
    return 1;
  }
  return 0;
}
