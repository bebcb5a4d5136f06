#pragma once
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <vector>

// Pixel comparison of two pictures, as a person sees them: a perceptual colour distance (YIQ) with a
// threshold, anti-aliased pixels (edges that moved by a fraction of a pixel) not counted. Core only:
// the comparison program starts without the GUI libraries.
namespace rv {

struct DiffOptions
{
    // 0 to 1: the share of the largest YIQ distance (black against white) under which two colours
    // count as the same. 0.1 is what pixelmatch and odiff take by default.
    double threshold = 0.1;
    // Count anti-aliased pixels as changed too.
    bool countAntialiased = false;
    // Pixels counted as the same whatever they show (the shots' masks); the difference picture
    // shows them as the new picture does, faded, never marked.
    QList<QRect> ignore;
};

// Decoded pixels, 0xAARRGGBB each (as QImage::Format_ARGB32 holds them), row after row.
struct PixelBuffer
{
    int width = 0;
    int height = 0;
    bool alpha = false; // some pixel is not opaque
    std::vector<quint32> pixels;
    bool isNull() const { return width <= 0 || height <= 0; }
};

// A picture to compare. A JPEG is decoded row by row as the comparison goes, so that a long page is
// never held whole (and its rows are compared while they are in the processor's cache); a PNG is
// decoded first.
class PictureSource
{
public:
    PictureSource() = default;
    // JPEG or PNG data; a null source with the reason when it is neither or does not read.
    static PictureSource fromData(const QByteArray &data, QString *error);
    static PictureSource fromFile(const QString &path, QString *error);
    static PictureSource fromPixels(PixelBuffer pixels);

    bool isNull() const { return m_size.isEmpty(); }
    QSize size() const { return m_size; }
    bool isJpeg() const { return !m_jpeg.isEmpty(); }
    const QByteArray &jpegData() const { return m_jpeg; }
    const PixelBuffer &pixels() const { return m_pixels; }

private:
    QByteArray m_jpeg;
    PixelBuffer m_pixels;
    QSize m_size;
};

// The difference picture: one index into diffPalette() a pixel.
struct DiffPicture
{
    int width = 0;
    int height = 0;
    std::vector<uchar> indices;
    bool isNull() const { return width <= 0 || height <= 0; }
    uchar at(int x, int y) const { return indices[size_t(y) * size_t(width) + size_t(x)]; }
};
// The marks in a difference picture; below kDiffOnlyNew, the new picture faded to a grey.
inline constexpr uchar kDiffGreys = 12;
inline constexpr uchar kDiffOnlyNew = 12;     // the part only the new picture has
inline constexpr uchar kDiffChanged = 13;     // a pixel that differs
inline constexpr uchar kDiffAntialiased = 14; // differs, but only as anti-aliasing: not counted
inline constexpr uchar kDiffOnlyBase = 15;    // the part only the base picture has
QList<quint32> diffPalette();                 // 0xffRRGGBB

struct DiffResult
{
    QSize baseSize;
    QSize newSize;
    qint64 changed = 0;     // differing pixels of the common part plus every pixel only one picture has
    qint64 antialiased = 0; // differing, but anti-aliasing: not in `changed`
    qint64 total = 0;       // pixels of the rectangle both pictures span
    // A picture that turned out damaged or cut short while it was read: nothing else holds.
    QString error;
    bool baseBroken = false;
    double ratio() const { return total > 0 ? double(changed) / double(total) : 0.0; }
};

// Compares the part both pictures share; what only one of them has counts as changed. With diff, the
// difference picture, as large as both together.
DiffResult comparePictures(const PictureSource &base, const PictureSource &next, const DiffOptions &options,
                           DiffPicture *diff = nullptr);

// A 4-bit PNG (deflate made for speed), written to a temporary file and renamed into place; false
// with the cause. root: as for writeFileAtomically.
bool writeDiffPicture(const DiffPicture &diff, const QString &path, QString *cause,
                      const QString &root = QString());

// The whole picture of a file or of data, decoded (JPEG or PNG); null with the reason.
PixelBuffer readPicture(const QString &path, QString *error);
PixelBuffer readPictureData(const QByteArray &data, QString *error);

// A share of changed pixels in per cent, as the programs print it: "2.31", "0.0042".
QString percentText(double ratio);

// "ширина 1024 -> 1280, высота 2040 -> 2104", or empty for pictures of one size.
QString sizeChangeText(QSize base, QSize next);

} // namespace rv
