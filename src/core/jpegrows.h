#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <memory>

namespace rv {

// The largest picture a JPEG file can describe on either side.
inline constexpr int kMaxJpegSide = 65500;
// Larger files are not read at all (load() fails as for an unreadable file), so that a stray
// huge file cannot take the memory; our snapshots are far smaller.
inline constexpr qint64 kMaxJpegFileBytes = 512 * 1024 * 1024;
// Files announcing more pixels than this are refused before any memory is taken.
inline constexpr qint64 kMaxDecodePixels = 300'000'000;

// Decodes a JPEG row after row into 32-bit pixels 0xffRRGGBB (as QImage::Format_RGB32 holds them),
// holding only the few rows libjpeg works on: for reading a large picture once, from top to
// bottom, without its whole memory.
class JpegRowReader
{
public:
    JpegRowReader();
    ~JpegRowReader();
    JpegRowReader(const JpegRowReader &) = delete;
    JpegRowReader &operator=(const JpegRowReader &) = delete;

    // Reads the header; false when it is no readable JPEG, or larger than 65500 pixels a side or
    // kMaxDecodePixels in all.
    bool open(const QByteArray &data);
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The next row into `row` (width() pixels); false on damaged data and data that ends early.
    bool readRow(quint32 *row);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
    int m_width = 0;
    int m_height = 0;
};

} // namespace rv
