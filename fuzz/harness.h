#pragma once
// Shared by the fuzz targets: the input without a copy, and a broken property as a crash, so
// that libFuzzer keeps the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace rvfuzz {

inline QByteArray input(const uint8_t *data, size_t size)
{
    // No copy: reads past the end land on libFuzzer's own buffer, where AddressSanitizer sees them.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline void require(const QString &broken)
{
    if (broken.isEmpty())
        return;
    std::fprintf(stderr, "property broken: %s\n", broken.toUtf8().constData());
    std::abort();
}

} // namespace rvfuzz
