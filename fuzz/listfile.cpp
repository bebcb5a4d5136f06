// List files: any bytes are read line by line, and what is read survives a write and a read.
#include "harness.h"
#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rvfuzz::require(rvfuzz::checkListFile(rvfuzz::input(data, size)));
    return 0;
}
