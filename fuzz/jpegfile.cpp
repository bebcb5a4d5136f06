// The snapshot holder on any data: never more than the pixel limit, a picture of the header's size.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkJpegData(rvfuzz::input(data, size)));
    return 0;
}
