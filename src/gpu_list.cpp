// The GPU list program: prints the devices the speech engine could run a model on, so that the
// application reads the list without loading the GPU drivers into its own process.
#include "transcription/gpu_devices.h"

int main() { return tavrin::print_gpu_devices(); }
