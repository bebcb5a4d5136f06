// The capture tool's command line: the input split into arguments at NUL bytes.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkCaptureArgs(rvfuzz::input(data, size)));
    return 0;
}
