// Integer conversion and size entries: the input as text, and its first bytes as numbers.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkSizeEntry(rvfuzz::input(data, size)));
    return 0;
}
