#include "core/picturediff.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"
#include "core/jpegrows.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <zlib.h>

namespace rv {

namespace {

// The YIQ distance of black and white, the largest there is.
constexpr double kMaxYiqDelta = 35215.0;

struct Rgb
{
    double r, g, b;
};

inline int alphaOf(quint32 p)
{
    return int(p >> 24);
}
inline int redOf(quint32 p)
{
    return int((p >> 16) & 0xff);
}
inline int greenOf(quint32 p)
{
    return int((p >> 8) & 0xff);
}
inline int blueOf(quint32 p)
{
    return int(p & 0xff);
}

// A pixel that is not opaque is seen over white.
inline Rgb overWhite(quint32 p)
{
    const int a = alphaOf(p);
    if (a == 255)
        return {double(redOf(p)), double(greenOf(p)), double(blueOf(p))};
    const double k = a / 255.0;
    return {255.0 + (redOf(p) - 255) * k, 255.0 + (greenOf(p) - 255) * k, 255.0 + (blueOf(p) - 255) * k};
}

// YIQ after Kotsarenko and Ramos, "Measuring perceived color difference using YIQ NTSC transmission
// color space in mobile applications" (2010).
inline double lumaY(const Rgb &c)
{
    return c.r * 0.29889531 + c.g * 0.58662247 + c.b * 0.11448223;
}
inline double chromaI(const Rgb &c)
{
    return c.r * 0.59597799 - c.g * 0.27417610 - c.b * 0.32180189;
}
inline double chromaQ(const Rgb &c)
{
    return c.r * 0.21147017 - c.g * 0.52261711 + c.b * 0.31114694;
}

// The weighted squared YIQ distance; negative when the first colour is the brighter one.
inline double colourDelta(quint32 p, quint32 q)
{
    if (p == q)
        return 0;
    const Rgb a = overWhite(p), b = overWhite(q);
    const double y1 = lumaY(a), y2 = lumaY(b);
    const double y = y1 - y2, i = chromaI(a) - chromaI(b), qd = chromaQ(a) - chromaQ(b);
    const double delta = 0.5053 * y * y + 0.299 * i * i + 0.1957 * qd * qd;
    return y1 > y2 ? -delta : delta;
}

inline double brightnessDelta(quint32 p, quint32 q)
{
    if (p == q)
        return 0;
    return lumaY(overWhite(p)) - lumaY(overWhite(q));
}

// The rows of a picture, as the comparison reaches them: a decoded image's own, or a JPEG's decoded
// into a ring of the last few rows (the neighbourhood of anti-aliasing reaches two rows away).
class RowFeed
{
public:
    bool start(const PictureSource &source)
    {
        m_width = source.size().width();
        m_height = source.size().height();
        if (!source.isJpeg()) {
            m_decoded = &source.pixels();
            m_loaded = m_height;
            return !m_decoded->isNull();
        }
        m_ring.assign(size_t(m_width) * kRing, 0);
        return m_reader.open(source.jpegData());
    }
    // Decodes up to row y (within the picture); false when the data breaks off before it.
    bool loadTo(int y)
    {
        y = std::min(y, m_height - 1);
        while (m_loaded <= y) {
            if (!m_reader.readRow(ringRow(m_loaded)))
                return false;
            ++m_loaded;
        }
        return true;
    }
    const quint32 *row(int y) const
    {
        return m_decoded ? m_decoded->pixels.data() + size_t(y) * size_t(m_width) : ringRow(y);
    }
    bool alpha() const { return m_decoded && m_decoded->alpha; }

private:
    static constexpr int kRing = 8; // a power of two above the five rows a pixel's test looks at
    quint32 *ringRow(int y) const
    {
        return const_cast<quint32 *>(m_ring.data()) + size_t(y & (kRing - 1)) * size_t(m_width);
    }

    JpegRowReader m_reader;
    std::vector<quint32> m_ring;
    const PixelBuffer *m_decoded = nullptr; // the source's, which outlives the feed
    int m_width = 0, m_height = 0, m_loaded = 0;
};

// The part both pictures share, as the neighbourhood tests see it.
struct Pixels
{
    const RowFeed *feed;
    int width, height;
    quint32 at(int x, int y) const { return feed->row(y)[x]; }
};

// At least three of the neighbours of (x, y) have exactly its colour: a flat area, not an edge.
bool hasManySiblings(const Pixels &img, int x, int y)
{
    const int x0 = std::max(x - 1, 0), y0 = std::max(y - 1, 0);
    const int x2 = std::min(x + 1, img.width - 1), y2 = std::min(y + 1, img.height - 1);
    const quint32 centre = img.at(x, y);
    int same = (x == x0 || x == x2 || y == y0 || y == y2) ? 1 : 0;
    for (int nx = x0; nx <= x2; ++nx) {
        for (int ny = y0; ny <= y2; ++ny) {
            if (nx == x && ny == y)
                continue;
            if (img.at(nx, ny) == centre && ++same > 2)
                return true;
        }
    }
    return false;
}

// Anti-aliasing after Vysniauskas, "Anti-aliased pixel and intensity slope detector" (2009): the
// pixel lies between a darker and a brighter neighbour, and one of those two sits in a flat area of
// both pictures, so the pixel is the soft edge of a shape that is there in both.
bool antialiased(const Pixels &img, const Pixels &other, int x, int y)
{
    const int x0 = std::max(x - 1, 0), y0 = std::max(y - 1, 0);
    const int x2 = std::min(x + 1, img.width - 1), y2 = std::min(y + 1, img.height - 1);
    const quint32 centre = img.at(x, y);
    int zeroes = (x == x0 || x == x2 || y == y0 || y == y2) ? 1 : 0;
    double darkest = 0, brightest = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int nx = x0; nx <= x2; ++nx) {
        for (int ny = y0; ny <= y2; ++ny) {
            if (nx == x && ny == y)
                continue;
            const double delta = brightnessDelta(centre, img.at(nx, ny));
            if (delta == 0) {
                // More than two equal neighbours: a flat area, not an edge.
                if (++zeroes > 2)
                    return false;
            } else if (delta < darkest) {
                darkest = delta;
                minX = nx;
                minY = ny;
            } else if (delta > brightest) {
                brightest = delta;
                maxX = nx;
                maxY = ny;
            }
        }
    }
    if (darkest == 0 || brightest == 0)
        return false;
    return (hasManySiblings(img, minX, minY) && hasManySiblings(other, minX, minY)) ||
           (hasManySiblings(img, maxX, maxY) && hasManySiblings(other, maxX, maxY));
}

constexpr double kFade = 0.3; // how much of the picture's darkness stays

// The faded grey of each pixel of a row.
void fadeRow(const quint32 *from, uchar *to, int count, bool alpha)
{
    if (!alpha) {
        for (int x = 0; x < count; ++x) {
            const quint32 p = from[x];
            // 12 greys from the luma: (77 r + 150 g + 29 b) * 12 / 2^16.
            const unsigned luma = ((p >> 16) & 0xff) * 77u + ((p >> 8) & 0xff) * 150u + (p & 0xff) * 29u;
            to[x] = uchar((luma * kDiffGreys) >> 16);
        }
        return;
    }
    for (int x = 0; x < count; ++x) {
        const Rgb c = overWhite(from[x]);
        const unsigned luma = unsigned(c.r * 77 + c.g * 150 + c.b * 29);
        to[x] = uchar(std::min((luma * kDiffGreys) >> 16, unsigned(kDiffGreys - 1)));
    }
}

bool readWhole(const QString &path, QByteArray *data, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.isSequential() || file.size() > kMaxJpegFileBytes) {
        if (error)
            *error = texts::fileTooLarge();
        return false;
    }
    *data = file.read(file.size());
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool isJpegData(const QByteArray &data)
{
    return data.size() >= 3 && std::memcmp(data.constData(), "\xFF\xD8\xFF", 3) == 0;
}

bool isPngData(const QByteArray &data)
{
    return data.size() >= 8 && std::memcmp(data.constData(), "\x89PNG\r\n\x1A\n", 8) == 0;
}

PixelBuffer decodePng(const QByteArray &data, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return PixelBuffer();
    };
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size())))
        return fail(texts::pngUnreadable(QString::fromLocal8Bit(image.message)));
    if (qint64(image.width) * qint64(image.height) > kMaxDecodePixels) {
        png_image_free(&image);
        return fail(texts::pngTooLarge());
    }
    PixelBuffer buffer;
    buffer.width = int(image.width);
    buffer.height = int(image.height);
    buffer.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Bytes in the order of a 32-bit 0xAARRGGBB in memory.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    image.format = PNG_FORMAT_BGRA;
#else
    image.format = PNG_FORMAT_ARGB;
#endif
    buffer.pixels.resize(size_t(buffer.width) * size_t(buffer.height));
    if (!png_image_finish_read(&image, nullptr, buffer.pixels.data(), 0, nullptr))
        return fail(texts::pngBroken(QString::fromLocal8Bit(image.message)));
    return buffer;
}

// libpng reports errors through a longjmp back to the writer below.
struct PngState
{
    std::vector<uchar> *out;
    char message[256];
};

void pngError(png_structp png, png_const_charp message)
{
    auto *state = static_cast<PngState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
}

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *state = static_cast<PngState *>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + length);
}

void pngFlush(png_structp)
{
}

// Holds plain data only: the longjmp skips destructors. packed: a row's worth of bytes to pack into.
bool encodePalettePng(const uchar *indices, int width, int height, const png_color *palette, int colours,
                      uchar *packed, std::vector<uchar> *out, char *message)
{
    PngState state{out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        std::snprintf(message, 256, "png_create_write_struct");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::snprintf(message, 256, "%s", state.message);
        return false;
    }
    png_set_write_fn(png, &state, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    // Long runs of one grey and few distinct values: run-length deflate without row filters packs
    // them nearly as well as the slow settings, many times faster; a large buffer, few flushes.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    png_set_compression_buffer_size(png, 1 << 20);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Two pixels a byte, packed here: libpng's own packing takes longer than the deflate.
        const uchar *row = indices + size_t(y) * size_t(width);
        int x = 0;
        for (; x + 1 < width; x += 2)
            packed[x / 2] = uchar(row[x] << 4 | row[x + 1]);
        if (x < width)
            packed[x / 2] = uchar(row[x] << 4);
        png_write_row(png, packed);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

QList<quint32> diffPalette()
{
    QList<quint32> palette;
    auto rgb = [](int r, int g, int b) {
        return 0xff000000u | quint32(r) << 16 | quint32(g) << 8 | quint32(b);
    };
    for (int i = 0; i < kDiffGreys; ++i) {
        const double luma = (i + 0.5) * 256.0 / kDiffGreys;
        const int grey = int(std::lround(255.0 - (255.0 - std::min(luma, 255.0)) * kFade));
        palette << rgb(grey, grey, grey);
    }
    palette << rgb(255, 190, 255) << rgb(255, 0, 0) << rgb(255, 210, 0) << rgb(190, 0, 190);
    return palette;
}

PixelBuffer readPictureData(const QByteArray &data, QString *error)
{
    if (isPngData(data))
        return decodePng(data, error);
    if (!isJpegData(data)) {
        if (error)
            *error = data.isEmpty() ? texts::fileEmpty() : texts::notJpegOrPng();
        return PixelBuffer();
    }
    JpegRowReader reader;
    if (!reader.open(data)) {
        if (error)
            *error = texts::jpegHeaderUnreadable();
        return PixelBuffer();
    }
    PixelBuffer buffer;
    buffer.width = reader.width();
    buffer.height = reader.height();
    buffer.pixels.resize(size_t(buffer.width) * size_t(buffer.height));
    for (int y = 0; y < buffer.height; ++y) {
        if (!reader.readRow(buffer.pixels.data() + size_t(y) * size_t(buffer.width))) {
            if (error)
                *error = texts::jpegBroken();
            return PixelBuffer();
        }
    }
    return buffer;
}

PixelBuffer readPicture(const QString &path, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return PixelBuffer();
    return readPictureData(data, error);
}

PictureSource PictureSource::fromData(const QByteArray &data, QString *error)
{
    PictureSource source;
    if (isJpegData(data)) {
        JpegRowReader header;
        if (!header.open(data)) {
            if (error)
                *error = texts::jpegHeaderUnreadable();
            return source;
        }
        source.m_jpeg = data;
        source.m_size = QSize(header.width(), header.height());
        return source;
    }
    return fromPixels(readPictureData(data, error));
}

PictureSource PictureSource::fromFile(const QString &path, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return PictureSource();
    return fromData(data, error);
}

PictureSource PictureSource::fromPixels(PixelBuffer pixels)
{
    PictureSource source;
    if (pixels.isNull() || pixels.pixels.size() != size_t(pixels.width) * size_t(pixels.height))
        return source;
    source.m_size = QSize(pixels.width, pixels.height);
    source.m_pixels = std::move(pixels);
    return source;
}

// Marks the pixels of row y (of width) that the boxes cover; false when they cover none.
static bool masksRow(const QList<QRect> &boxes, int y, int width, std::vector<uchar> *row)
{
    bool any = false;
    for (const QRect &box : boxes) {
        if (y < box.top() || y > box.bottom())
            continue;
        const int from = std::clamp(box.left(), 0, width), to = std::clamp(box.right() + 1, 0, width);
        if (from >= to)
            continue;
        if (!any) {
            row->assign(size_t(width), 0);
            any = true;
        }
        std::fill(row->begin() + from, row->begin() + to, uchar(1));
    }
    return any;
}

DiffResult comparePictures(const PictureSource &baseSource, const PictureSource &nextSource,
                           const DiffOptions &options, DiffPicture *diff)
{
    DiffResult result;
    result.baseSize = baseSource.size();
    result.newSize = nextSource.size();
    if (diff)
        *diff = DiffPicture();
    RowFeed base, next;
    auto broken = [&result](bool baseSide) {
        result.error = baseSide ? texts::baselineBroken() : texts::newShotBroken();
        result.baseBroken = baseSide;
        result.changed = result.antialiased = result.total = 0;
        return result;
    };
    if (baseSource.isNull() || !base.start(baseSource))
        return broken(true);
    if (nextSource.isNull() || !next.start(nextSource))
        return broken(false);

    const int width = std::max(result.baseSize.width(), result.newSize.width());
    const int height = std::max(result.baseSize.height(), result.newSize.height());
    const int nextWidth = result.newSize.width(), nextHeight = result.newSize.height();
    const int commonWidth = std::min(result.baseSize.width(), nextWidth);
    const int commonHeight = std::min(result.baseSize.height(), nextHeight);
    result.total = qint64(width) * height;
    result.changed = result.total - qint64(commonWidth) * commonHeight;

    DiffPicture picture;
    if (diff) {
        picture.width = width;
        picture.height = height;
        picture.indices.resize(size_t(width) * size_t(height));
    }
    const bool drawing = diff != nullptr;
    const bool nextAlpha = next.alpha();
    const Pixels b{&base, commonWidth, commonHeight};
    const Pixels n{&next, commonWidth, commonHeight};
    const double threshold = std::clamp(options.threshold, 0.0, 1.0);
    const double maxDelta = kMaxYiqDelta * threshold * threshold;
    std::vector<uchar> ignored; // of the row: the pixels options.ignore covers

    for (int y = 0; y < height; ++y) {
        // Rows two below this one are there for the neighbourhood tests; the new picture's rows
        // beyond the common part only for the difference picture.
        if (y < commonHeight && !base.loadTo(std::min(y + 2, commonHeight - 1)))
            return broken(true);
        if (y < nextHeight && (y < commonHeight || drawing) &&
            !next.loadTo(y < commonHeight ? std::min(y + 2, commonHeight - 1) : y))
            return broken(false);
        uchar *marks = drawing ? picture.indices.data() + size_t(y) * size_t(width) : nullptr;
        if (drawing) {
            if (y < commonHeight) {
                fadeRow(next.row(y), marks, commonWidth, nextAlpha);
                std::memset(marks + commonWidth, kDiffOnlyNew, size_t(nextWidth - commonWidth));
                std::memset(marks + nextWidth, kDiffOnlyBase, size_t(width - nextWidth));
            } else {
                // Below the common part: the new picture's rest, or the base picture's, or neither.
                std::memset(marks, y < nextHeight ? kDiffOnlyNew : kDiffOnlyBase, size_t(width));
            }
        }
        if (y >= commonHeight)
            continue;
        const quint32 *rb = base.row(y);
        const quint32 *rn = next.row(y);
        if (std::memcmp(rb, rn, size_t(commonWidth) * sizeof(quint32)) == 0)
            continue;
        const bool masked = masksRow(options.ignore, y, commonWidth, &ignored);
        for (int x = 0; x < commonWidth; ++x) {
            if (rb[x] == rn[x] || (masked && ignored[size_t(x)]))
                continue;
            const double delta = colourDelta(rb[x], rn[x]);
            if (std::abs(delta) <= maxDelta)
                continue;
            if (!options.countAntialiased && (antialiased(b, n, x, y) || antialiased(n, b, x, y))) {
                ++result.antialiased;
                if (drawing)
                    marks[x] = kDiffAntialiased;
            } else {
                ++result.changed;
                if (drawing)
                    marks[x] = kDiffChanged;
            }
        }
    }
    if (diff)
        *diff = std::move(picture);
    return result;
}

bool writeDiffPicture(const DiffPicture &diff, const QString &path, QString *cause, const QString &root)
{
    if (diff.isNull() || diff.indices.size() != size_t(diff.width) * size_t(diff.height)) {
        if (cause)
            *cause = texts::noDiffPicture();
        return false;
    }
    std::vector<png_color> palette;
    for (quint32 c : diffPalette())
        palette.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    std::vector<uchar> encoded;
    // Deflate seldom packs these below a twentieth.
    encoded.reserve(diff.indices.size() / 20 + 4096);
    std::vector<uchar> packed(size_t(diff.width + 1) / 2);
    char message[256] = {};
    if (!encodePalettePng(diff.indices.data(), diff.width, diff.height, palette.data(), int(palette.size()),
                          packed.data(), &encoded, message)) {
        if (cause)
            *cause = texts::pngNotEncoded(QString::fromLocal8Bit(message));
        return false;
    }
    // A difference picture is made again by the next comparison: it is renamed into place whole, but
    // not waited for on the disk.
    return writeFileAtomically(
        path,
        QByteArray::fromRawData(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size())),
        cause, Durability::NoWait, root);
}

QString percentText(double ratio)
{
    // Tiny shares keep their figures: "0.00" would read as nothing changed.
    return QString::number(ratio * 100.0, 'f', ratio > 0 && ratio * 100.0 < 0.01 ? 4 : 2);
}

QString sizeChangeText(QSize base, QSize next)
{
    QStringList parts;
    if (base.width() != next.width())
        parts << texts::widthChanged(base.width(), next.width());
    if (base.height() != next.height())
        parts << texts::heightChanged(base.height(), next.height());
    return parts.join(QStringLiteral(", "));
}

} // namespace rv
