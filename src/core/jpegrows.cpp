/*
 * Decodes a JPEG one row per call, keeping the libjpeg state on the heap between calls. open hands
 * the data to startRows, which reads the header, checks the limits and starts the decoder; each
 * readRow then goes through readOneRow. The first failure sets `failed`, after which readRow
 * returns false until the next open.
 */
#include "core/jpegrows.h"
#include "core/jpegerror.h"

namespace rv {

namespace {

using namespace jpegerror;

// The decoder of a JpegRowReader: plain data only, as it lives across longjmps.
struct RowDecoder
{
    jpeg_decompress_struct cinfo;
    // cinfo.err points at this member, so a RowDecoder must stay at its address while in use.
    ErrorManager err;
    bool started;
    bool failed;
    bool cmyk; // decoded as CMYK, made RGB after each row
    bool inverted;
};

bool startRows(RowDecoder *d, const unsigned char *data, size_t size, JDIMENSION *width, JDIMENSION *height)
{
    d->cinfo = jpeg_decompress_struct{};
    d->cinfo.err = installErrorManager(&d->err);
    d->started = false;
    d->failed = false;
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        d->failed = true;
        return false;
    }
    jpeg_create_decompress(&d->cinfo);
    d->started = true;
    d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d->cinfo, TRUE);
    *width = d->cinfo.image_width;
    *height = d->cinfo.image_height;
    // Checked before jpeg_start_decompress allocates its working buffers.
    if (*width == 0 || *height == 0 || *width > JDIMENSION(kMaxJpegSide) ||
        *height > JDIMENSION(kMaxJpegSide) || qint64(*width) * qint64(*height) > kMaxDecodePixels) {
        jpeg_destroy_decompress(&d->cinfo);
        d->started = false;
        d->failed = true;
        return false;
    }
    d->cmyk = setRgb32Output(&d->cinfo);
    d->inverted = cmykInverted(d->cinfo);
    jpeg_start_decompress(&d->cinfo);
    if (d->cinfo.output_width != *width || d->cinfo.output_height != *height ||
        d->cinfo.output_components != 4) {
        jpeg_destroy_decompress(&d->cinfo);
        d->started = false;
        d->failed = true;
        return false;
    }
    return true;
}

bool readOneRow(RowDecoder *d, unsigned char *row)
{
    if (d->failed || !d->started)
        return false;
    // Armed again on each call: the jump point set in startRows died when that function returned.
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        d->started = false;
        d->failed = true;
        return false;
    }
    JSAMPROW rows[1] = {row};
    // Asking past the last row is a failure too: after a picture of 3 rows the fourth call returns
    // false and frees the decoder.
    if (d->cinfo.output_scanline >= d->cinfo.output_height || jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
        jpeg_destroy_decompress(&d->cinfo);
        d->started = false;
        d->failed = true;
        return false;
    }
    if (d->cmyk)
        cmykToRgb32(row, d->cinfo.output_width, d->inverted);
    return true;
}

} // namespace

struct JpegRowReader::Decoder
{
    QByteArray data; // what libjpeg reads from, held for as long as it does
    RowDecoder rows;
};

// Defined here, where Decoder is complete, as the unique_ptr member needs for its deletion.
JpegRowReader::JpegRowReader() = default;

JpegRowReader::~JpegRowReader()
{
    if (m_decoder && m_decoder->rows.started)
        jpeg_destroy_decompress(&m_decoder->rows.cinfo);
}

bool JpegRowReader::open(const QByteArray &data)
{
    // Replacing m_decoder would free the struct but not the memory libjpeg holds for it.
    if (m_decoder && m_decoder->rows.started)
        jpeg_destroy_decompress(&m_decoder->rows.cinfo);
    m_decoder = std::make_unique<Decoder>();
    // Held before startRows takes a pointer into it; later rows are read from there as well.
    m_decoder->data = data;
    m_width = m_height = 0;
    JDIMENSION width = 0, height = 0;
    if (!startRows(&m_decoder->rows, reinterpret_cast<const unsigned char *>(m_decoder->data.constData()),
                   size_t(m_decoder->data.size()), &width, &height))
        return false;
    m_width = int(width);
    m_height = int(height);
    return true;
}

bool JpegRowReader::readRow(quint32 *row)
{
    return m_decoder && readOneRow(&m_decoder->rows, reinterpret_cast<unsigned char *>(row));
}

} // namespace rv
