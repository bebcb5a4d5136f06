#pragma once
// gzip streams made in tests, as servers and sitemap generators write them.
#include <QByteArray>
#include <QtGlobal>

#include <zlib.h>

// data repeated count times, as one gzip member, packed a piece at a time: a stream that unpacks to
// far more than the test itself ever holds.
inline QByteArray gzipped(const QByteArray &data, qint64 count = 1)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buffer[64 * 1024];
    auto pack = [&](const QByteArray &piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (qint64 i = 0; i < count; ++i)
        pack(data, Z_NO_FLUSH);
    pack(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}
