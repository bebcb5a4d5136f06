/*
 * Turns pictures into JPEG bytes and files and reads such files back, with libjpeg doing the
 * coding. Saving runs from writeJpegFile through encodeJpeg to writeJpegData, which also takes
 * bytes encoded elsewhere. Loading has two stages: load and loadFromData check the header and keep
 * the compressed bytes, and the first image() call decodes them. Each of the three libjpeg helpers
 * arms its own setjmp before creating its codec object, so a fatal error comes back as false.
 */
#include "core/jpegfile.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"
#include "core/jpegerror.h"

#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace rv {

namespace {

using namespace jpegerror;

// The RGB rows become a baseline JFIF stream in a buffer from malloc (*out, *outSize). The caller
// frees *out, also on failure.
bool compressRgbRows(const uchar *bits, qsizetype bytesPerLine, int width, int height, int quality,
                     unsigned char **out, unsigned long *outSize, char *message)
{
    // Zeroed, so that jpeg_destroy_compress finds a null memory manager, and does nothing, if an
    // error comes before one exists.
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    cinfo.err = installErrorManager(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }

    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after them
    // because they fill in quantisation tables of their own.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg advances next_scanline with each row written. Rows are found by bytesPerLine since
    // QImage pads them to four bytes: at width 5 a row has 15 bytes of samples, but the next
    // starts 16 bytes on.
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg does not write through the row pointer.
        JSAMPROW row = const_cast<uchar *>(bits + qsizetype(cinfo.next_scanline) * bytesPerLine);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Reads the header only; no memory for pixels is taken.
bool readJpegHeader(const uchar *data, size_t size, JDIMENSION *width, JDIMENSION *height)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = installErrorManager(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    *width = cinfo.image_width;
    *height = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes into RGB32 rows of exactly width x height. Damaged data only raises warnings; false on a
// fatal error and on data that ends before the last row.
bool decompressRgb32Rows(const uchar *data, size_t size, uchar *pixels, qsizetype bytesPerLine, int width,
                         int height)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    cinfo.err = installErrorManager(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    // Set between creating the decoder, which makes the memory manager, and starting it, which
    // allocates the large buffers.
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Must follow the header, which reveals the stored colour space and the Adobe marker, and
    // precede the start, which fixes the output format.
    const bool cmyk = setRgb32Output(&cinfo);
    const bool inverted = cmykInverted(cinfo);
    jpeg_start_decompress(&cinfo);
    // The caller's buffer was sized from an earlier reading of the header; rows of another size or
    // pixel width could run past its end.
    if (cinfo.output_width != JDIMENSION(width) || cinfo.output_height != JDIMENSION(height) ||
        cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + qsizetype(cinfo.output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        if (cmyk)
            cmykToRgb32(row, cinfo.output_width, inverted);
    }
    // Every row is there; whatever follows the image data does not matter, so the stream is not
    // read to its end.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

QString writeFailure(const QString &path, const QString &cause)
{
    return texts::cannotWriteFile(QFileInfo(path).absoluteFilePath(), cause);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// Null pictures and oversized ones are refused before any conversion. *error is left alone on
// success, so the empty array is what tells failure.
QByteArray encodeJpeg(const QImage &image, int quality, QString *error)
{
    if (image.isNull()) {
        setError(error, texts::noImageToSave());
        return {};
    }
    if (image.width() > kMaxJpegSide || image.height() > kMaxJpegSide) {
        setError(error, texts::imageTooLargeForJpeg(image.width(), image.height(), kMaxJpegSide));
        return {};
    }
    // Three bytes a pixel in R, G, B order, matching JCS_RGB in compressRgbRows; an alpha channel
    // is dropped.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        setError(error, texts::noMemoryToConvert());
        return {};
    }

    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compressRgbRows(rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height(), quality,
                                    &buffer, &size, message);
    QByteArray result;
    if (ok)
        result = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    if (!ok)
        setError(error, texts::jpegCompressionFailed(QString::fromLocal8Bit(message)));
    return result;
}

bool writeJpegFile(const QImage &image, const QString &path, int quality, QString *error, QString *cause,
                   const QString &root)
{
    QString why;
    const QByteArray data = encodeJpeg(image, quality, &why);
    if (data.isEmpty()) {
        setError(error, writeFailure(path, why));
        setError(cause, why);
        return false;
    }
    return writeJpegData(data, path, error, cause, root);
}

bool writeJpegData(const QByteArray &data, const QString &path, QString *error, QString *cause,
                   const QString &root)
{
    QString why;
    if (!writeFileAtomically(path, data, &why, Durability::Wait, root)) {
        setError(error, writeFailure(path, why));
        setError(cause, why);
        return false;
    }
    return true;
}

bool JpegImage::load(const QString &path)
{
    // Devices and pipes have no size to check beforehand; they are not preview files.
    QFile file(path);
    // isSequential is asked before size, which means nothing for a pipe. Returning here leaves the
    // picture held so far in place.
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMaxJpegFileBytes)
        return false;
    const QByteArray data = file.read(file.size());
    if (file.error() != QFileDevice::NoError)
        return false;
    return loadFromData(data);
}

bool JpegImage::loadFromData(const QByteArray &data)
{
    if (data.size() > kMaxJpegFileBytes)
        return false;

    JDIMENSION width = 0, height = 0;
    const bool ok = readJpegHeader(reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()),
                                   &width, &height);
    // The product is taken in 64 bits: 65500 x 65500 is 4290250000, beyond a signed 32-bit
    // integer. A picture of 20000 x 15000 has exactly 300000000 pixels and still passes.
    if (!ok || width == 0 || height == 0 || width > JDIMENSION(kMaxJpegSide) ||
        height > JDIMENSION(kMaxJpegSide) || qint64(width) * qint64(height) > kMaxDecodePixels) {
        clear();
        return false;
    }

    // The bytes are kept for image(), and resetting m_decoded makes it decode the new picture
    // instead of returning the last one.
    m_data = data;
    m_width = int(width);
    m_height = int(height);
    m_image = QImage();
    m_decoded = false;
    return true;
}

void JpegImage::clear()
{
    m_data.clear();
    m_width = 0;
    m_height = 0;
    m_image = QImage();
    m_decoded = false;
}

const QImage &JpegImage::image() const
{
    if (m_decoded || isEmpty())
        return m_image;
    // Marked before the work, so that running out of memory or a failed decode also counts as the
    // one attempt; loadFromData or clear resets it.
    m_decoded = true;

    QImage decoded(m_width, m_height, QImage::Format_RGB32);
    if (decoded.isNull())
        return m_image;
    // Decoded into a local picture, so rows from a decode that fails halfway do not reach m_image,
    // which stays null.
    if (decompressRgb32Rows(reinterpret_cast<const uchar *>(m_data.constData()), size_t(m_data.size()),
                            decoded.bits(), decoded.bytesPerLine(), m_width, m_height))
        m_image = decoded;
    return m_image;
}

} // namespace rv
