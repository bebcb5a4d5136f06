// CSS lengths: the input as text; the number of its digits, never negative.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkCssLength(rvfuzz::input(data, size)));
    return 0;
}
