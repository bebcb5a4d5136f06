// JPEG encoding of small pictures of any format: the file reads back at the same size.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkJpegEncode(rvfuzz::input(data, size)));
    return 0;
}
