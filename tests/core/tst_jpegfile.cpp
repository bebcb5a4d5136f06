/*
 * Tests the JPEG encoder, the file writer and the two readers: JpegImage, which takes the size
 * from the header on loading and decodes when the picture is asked for, and JpegRowReader, which
 * gives one row at a time. Most input is a synthetic picture run through encodeJpeg and then
 * patched, cut or overwritten at places found by walking the marker segments. Kinds of file that
 * encodeJpeg does not write come from Qt's writer or from libjpeg directly. JPEG loses detail, so
 * decoded pictures are compared within a tolerance.
 */
#include "core/jpegfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace rv;

namespace {

// Smooth gradients, so that the JPEG error stays small, with red and blue far apart, so that
// swapped channels show.
QImage colourPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Red grows from left to right and green from top to bottom, each from 0 to 255. With a
        // width of 97, column 48 gets 48 * 255 / 96 = 127. The max(1, ...) keeps a side of one
        // pixel from dividing by zero.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 60));
    }
    return image;
}

// The two figures catch different faults: max a single spoilt block, mean a slight shift of the
// whole picture.
struct Difference
{
    int max = 0;
    double mean = 0;
};

// Per channel, over the first `rows` rows (all when negative).
Difference difference(const QImage &a, const QImage &b, int rows = -1)
{
    // Converting first lets indexed and grey pictures be compared with decoded ones. The loops run
    // over the size of the first picture, so the second must be at least as large; callers compare
    // the sizes beforehand.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int height = rows < 0 ? x.height() : std::min(rows, x.height());
    Difference d;
    qint64 sum = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (int diff : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))}) {
                d.max = std::max(d.max, diff);
                sum += diff;
            }
        }
    }
    // Each pixel counts three times, once per channel: a sum of 600 over 10 x 10 pixels is a mean
    // of 2. The max(1, ...) covers a comparison of no rows.
    d.mean = double(sum) / (3.0 * x.width() * std::max(1, height));
    return d;
}

// One marker segment, placed by its offset in the bytes it was found in. Its content starts at
// offset + 4 and the next segment at offset + 2 + length. A marker of 0 means that none was found.
struct Segment
{
    int marker = 0;
    int offset = 0; // of the 0xff
    int length = 0; // the length field: the segment less its two marker bytes
};

// The marker segments from the start of the file up to and including the start of scan; empty
// when the file does not start with SOI or a segment is malformed.
QList<Segment> headerSegments(const QByteArray &jpeg)
{
    QList<Segment> segments;
    // char may be signed, in which case 0xff would read as -1; hence the casts to uchar before
    // comparing.
    if (jpeg.size() < 2 || uchar(jpeg[0]) != 0xff || uchar(jpeg[1]) != 0xd8)
        return {};
    int i = 2;
    // A step needs four bytes: two of the marker and two of the length.
    while (i + 4 <= jpeg.size()) {
        if (uchar(jpeg[i]) != 0xff)
            return {};
        // The length is stored high byte first: 0x00 0x11 is 17, which puts the next segment 19
        // bytes further on.
        const Segment s{uchar(jpeg[i + 1]), i, uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3])};
        segments.append(s);
        // The walk must end here, because the coded data after the scan header is not divided into
        // segments with lengths.
        if (s.marker == 0xda)
            return segments;
        // The length counts its own two bytes but not the marker's. Even a length of 0 moves the
        // walk on, so it ends on any input.
        i += 2 + s.length;
    }
    // The data ran out before a start of scan, so the segments gathered so far are dropped too.
    return {};
}

// Returns the first match. A segment with marker 0 and offset 0 comes back both when the marker is
// absent and when the headers are malformed, so check the marker before patching at the offset.
Segment findSegment(const QByteArray &jpeg, int marker)
{
    for (const Segment &s : headerSegments(jpeg)) {
        if (s.marker == marker)
            return s;
    }
    return {};
}

// Overwrites two existing bytes, high one first: 1080 is 0x0438 and becomes 0x04, 0x38. Bits above
// the lowest 16 are lost.
void putBigEndian16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xff);
}

// A small valid file whose frame header announces another size.
QByteArray withFrameSize(int width, int height)
{
    QByteArray jpeg = encodeJpeg(colourPicture(16, 16), 90, nullptr);
    const Segment sof = findSegment(jpeg, 0xc0);
    // In the frame header the height comes before the width, after the marker, the length and the
    // precision byte. The coded data still holds 16 x 16 pixels, so the result serves for reading
    // the header, not for decoding.
    putBigEndian16(jpeg, sof.offset + 5, height);
    putBigEndian16(jpeg, sof.offset + 7, width);
    return jpeg;
}

// Everything up to and including the start-of-scan header.
QByteArray headersOnly(const QByteArray &jpeg)
{
    const Segment sos = findSegment(jpeg, 0xda);
    return jpeg.left(sos.offset + 2 + sos.length);
}

// Gives the kinds of file that encodeJpeg does not: a single grey component, or progressive scans.
// A failed write gives empty bytes.
QByteArray writtenByQt(const QImage &image, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// True only when the file took the full count of bytes. The file closes on return, so a reader
// opened afterwards sees the content.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give empty bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the holder has the picture, give or take the loss of the JPEG coding.
bool holdsPicture(const JpegImage &jpeg, const QImage &picture)
{
    // size() comes from the header and image() from the decoding, so both are checked. A null
    // picture has size 0 x 0 and fails here, before the pixels are compared.
    if (jpeg.size() != picture.size() || jpeg.image().size() != picture.size())
        return false;
    const Difference d = difference(jpeg.image(), picture);
    return d.max <= 16 && d.mean <= 3.0;
}

// Print work's pictures: blocks of these colours, 16 pixels wide, stored as inks.
const QList<QColor> kInkColours{QColor(230, 30, 30), QColor(30, 60, 200), QColor(20, 20, 20),
                                QColor(240, 242, 245)};

// The blocks stand side by side in a 64 x 16 picture. Being 16 pixels wide, each covers whole 8 x
// 8 coding blocks, so no coding block mixes two colours.
QImage inkPicture()
{
    QImage image(16 * int(kInkColours.size()), 16, QImage::Format_RGB32);
    for (int i = 0; i < kInkColours.size(); ++i) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                image.setPixel(16 * i + x, y, kInkColours[i].rgb());
        }
    }
    return image;
}

// The picture as a CMYK or YCCK JPEG: the inks stored as Adobe's programs store them (inverted,
// 255: none; the APP14 marker says so) or plain (0: none) without the marker.
QByteArray inkJpeg(J_COLOR_SPACE space, bool adobe)
{
    const QImage picture = inkPicture();
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error manager must be set before the compressor is created. The standard one ends the
    // process on a fatal error, so the calls below return no failure to handle.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself, and the caller has to free it.
    // Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(picture.width());
    cinfo.image_height = JDIMENSION(picture.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // The order matters: the defaults depend on the input colour space, and jpeg_set_colorspace
    // resets the Adobe flag and the sampling factors. Those two are therefore set after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, space);
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    // Every component at full resolution: the colours of the blocks' edges stay their own.
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, 98, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(picture.width()) * 4);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The black ink is what the brightest channel lacks to 255, and the other inks cover
            // the rest. For (230, 30, 30) k is 25, so red needs no ink and green and blue need 200
            // * 255 / 230 = 221 each. Stored inverted, the pixel is 255, 34, 34, 230.
            const int k = 255 - std::max({c.red(), c.green(), c.blue()});
            // With full black the divisor would be 0, so the other inks are then none.
            auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
            const int inks[4] = {ink(c.red()), ink(c.green()), ink(c.blue()), k};
            for (int i = 0; i < 4; ++i)
                row[size_t(x) * 4 + size_t(i)] = uchar(adobe ? 255 - inks[i] : inks[i]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // QByteArray copies the bytes, so the buffer can be freed right after. It outlives
    // jpeg_destroy_compress, as it does not belong to the compressor's own memory.
    QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

} // namespace

// For a slot with a _data partner, Qt Test calls the partner first and then runs the slot once per
// row added there.
class TestJpegFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void encodedStructure();
    void qualityIsApplied();
    void encodeRefuses_data();
    void encodeRefuses();
    void largestSideIsAccepted();

    void writeReplacesFile();
    void writeFailures_data();
    void writeFailures();

    void headerSizeLimits_data();
    void headerSizeLimits();
    void damagedData_data();
    void damagedData();
    void unreadableHeader_data();
    void unreadableHeader();
    void unreadableFile_data();
    void unreadableFile();
    void decodesOnce();
    void inkPictures_data();
    void inkPictures();
};

void TestJpegFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QImage>("original");
    // The count stored in the frame header, not the number of channels in the picture: encodeJpeg
    // writes three even for a grey one.
    QTest::addColumn<int>("components");

    // Odd sizes: the last blocks are partial.
    const QImage colour = colourPicture(97, 61);
    // A palette of a smooth ramp, so that the coding loss stays small.
    QImage indexed(97, 61, QImage::Format_Indexed8);
    // Neighbouring entries differ by 1 in red and green, so neighbouring pixels stay close in
    // colour although they hold indices. Column 96, the last, gets index 255.
    QList<QRgb> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.append(qRgb(i, 255 - i, 60));
    indexed.setColorTable(ramp);
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, uint(x * 255 / 96));
    }
    QImage gray = colour.convertToFormat(QImage::Format_Grayscale8);

    QTest::newRow("RGB32") << encodeJpeg(colour, 95, nullptr) << colour << 3;
    QTest::newRow("ARGB32") << encodeJpeg(colour.convertToFormat(QImage::Format_ARGB32), 95, nullptr)
                            << colour << 3;
    QTest::newRow("indexed") << encodeJpeg(indexed, 95, nullptr) << indexed << 3;
    QTest::newRow("grayscale picture") << encodeJpeg(gray, 95, nullptr) << gray << 3;
    // Files that other programs write: one component, several scans.
    if (QImageWriter::supportedImageFormats().contains("jpeg")) {
        // These rows exist only where Qt has its JPEG plugin; elsewhere they are left out instead
        // of failing.
        QTest::newRow("grayscale file") << writtenByQt(gray, false) << gray << 1;
        QTest::newRow("progressive file") << writtenByQt(colour, true) << colour << 3;
    }
}

void TestJpegFile::roundTrip()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QImage, original);
    QFETCH(int, components);

    // 0xc0 is a baseline frame and 0xc2 a progressive one; both have the same layout up to the
    // component count at offset 9.
    const Segment sof = findSegment(jpeg, 0xc0).marker ? findSegment(jpeg, 0xc0) : findSegment(jpeg, 0xc2);
    QVERIFY(sof.marker);
    QCOMPARE(int(uchar(jpeg[sof.offset + 9])), components);

    JpegImage holder;
    QVERIFY(holder.loadFromData(jpeg));
    QCOMPARE(holder.size(), original.size());
    const QImage &image = holder.image();
    // One format comes out whatever was stored, the single-component file included.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), original.size());

    const Difference d = difference(image, original);
    QVERIFY2(d.max <= 16 && d.mean <= 3.0,
             qPrintable(QStringLiteral("max %1, mean %2").arg(d.max).arg(d.mean)));
    // RGB32 wants the unused byte at 0xff.
    for (int y = 0; y < image.height(); ++y) {
        // Reads the raw memory, because QImage::pixel() fills in the alpha of an RGB32 picture
        // itself and would hide a wrong byte.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(line[x]), 255);
    }
}

void TestJpegFile::encodedStructure()
{
    // Width and height differ, so a swap of the two in the frame header shows below.
    const QByteArray jpeg = encodeJpeg(colourPicture(200, 120), 90, nullptr);
    const QList<Segment> segments = headerSegments(jpeg);
    QVERIFY(!segments.isEmpty());

    // JFIF: APP0 right after SOI, with its identifier.
    QCOMPARE(segments.first().marker, 0xe0);
    // The length is given because the identifier includes a zero byte, at which a plain C string
    // would end.
    QCOMPARE(jpeg.mid(segments.first().offset + 4, 5), QByteArray("JFIF\0", 5));

    // One frame header, and it is baseline.
    QList<int> frames;
    // Frame headers lie between 0xc0 and 0xcf, but three codes in that range mean something else:
    // 0xc4 defines Huffman tables, 0xc8 is reserved and 0xcc sets arithmetic coding.
    for (const Segment &s : segments) {
        if (s.marker >= 0xc0 && s.marker <= 0xcf && s.marker != 0xc4 && s.marker != 0xc8 && s.marker != 0xcc)
            frames.append(s.marker);
    }
    QCOMPARE(frames, QList<int>{0xc0});

    const Segment sof = findSegment(jpeg, 0xc0);
    QCOMPARE(int(uchar(jpeg[sof.offset + 4])), 8);                                 // precision
    QCOMPARE(uchar(jpeg[sof.offset + 5]) << 8 | uchar(jpeg[sof.offset + 6]), 120); // height
    QCOMPARE(uchar(jpeg[sof.offset + 7]) << 8 | uchar(jpeg[sof.offset + 8]), 200); // width
    QCOMPARE(int(uchar(jpeg[sof.offset + 9])), 3);                                 // components
    // The end-of-image marker has to be the last thing in the file.
    QCOMPARE(QByteArray(jpeg.right(2)), QByteArray("\xff\xd9"));
}

void TestJpegFile::qualityIsApplied()
{
    const QImage picture = colourPicture(160, 120);
    const QByteArray low = encodeJpeg(picture, 10, nullptr);
    const QByteArray high = encodeJpeg(picture, 95, nullptr);
    // A failed encoding is empty and would pass the size comparison below, so it is ruled out
    // first.
    QVERIFY(!low.isEmpty());
    QVERIFY2(low.size() < high.size(),
             qPrintable(QStringLiteral("%1 vs %2").arg(low.size()).arg(high.size())));
}

void TestJpegFile::encodeRefuses_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("null picture") << QImage() << QString();
    // The other side is 1, so the picture has few pixels and only the limit on the side can refuse
    // it. The message must name the size that was too large.
    QTest::newRow("too wide") << QImage(kMaxJpegSide + 1, 1, QImage::Format_RGB32)
                              << QString::number(kMaxJpegSide + 1);
    QTest::newRow("too high") << QImage(1, kMaxJpegSide + 1, QImage::Format_RGB32)
                              << QString::number(kMaxJpegSide + 1);
}

void TestJpegFile::encodeRefuses()
{
    QFETCH(QImage, image);
    QFETCH(QString, mentions);

    QString error;
    QVERIFY(encodeJpeg(image, 90, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(mentions), qPrintable(error));
    // No error output wanted.
    QVERIFY(encodeJpeg(image, 90, nullptr).isEmpty());
}

void TestJpegFile::largestSideIsAccepted()
{
    // The counterpart to encodeRefuses: exactly at the limit, both the encoder and the holder must
    // accept the picture.
    QImage picture(kMaxJpegSide, 1, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 90));
    QString error;
    const QByteArray jpeg = encodeJpeg(picture, 90, &error);
    QVERIFY2(!jpeg.isEmpty(), qPrintable(error));

    JpegImage holder;
    QVERIFY(holder.loadFromData(jpeg));
    QCOMPARE(holder.size(), QSize(kMaxJpegSide, 1));
    QVERIFY(holdsPicture(holder, picture));
}

void TestJpegFile::writeReplacesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("1920x1080.jpg"));
    // The old content is not a JPEG, so the loading below can succeed only if it was replaced.
    QVERIFY(writeBytes(path, "old content"));

    const QImage picture = colourPicture(64, 40);
    QString error;
    QVERIFY2(writeJpegFile(picture, path, 90, &error), qPrintable(error));
    // Byte for byte: the file holds just what encodeJpeg returns for the same picture and quality.
    QCOMPARE(readBytes(path), encodeJpeg(picture, 90, nullptr));
    // The temporary file is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("1920x1080.jpg")});

    JpegImage holder;
    QVERIFY(holder.load(path));
    QVERIFY(holdsPicture(holder, picture));
}

void TestJpegFile::writeFailures_data()
{
    // Two rows have a good picture and a target that cannot be written; the other two have a
    // writable target and a picture that cannot be encoded, which must leave the old file alone.
    QTest::addColumn<QString>("setup"); // what is at the target before the write
    QTest::addColumn<QImage>("image");

    QTest::newRow("folder missing") << "missing folder" << colourPicture(32, 32);
    QTest::newRow("nothing to encode, file kept") << "file" << QImage();
    QTest::newRow("too large to encode, file kept")
        << "file" << QImage(kMaxJpegSide + 1, 1, QImage::Format_RGB32);
    QTest::newRow("target is a folder") << "folder" << colourPicture(32, 32);
}

void TestJpegFile::writeFailures()
{
    QFETCH(QString, setup);
    QFETCH(QImage, image);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("shot.jpg"));
    const QByteArray old = encodeJpeg(colourPicture(8, 8), 90, nullptr);
    // Only the path changes; the folder in it is not created.
    if (setup == "missing folder")
        path = dir.filePath(QStringLiteral("previews/shot.jpg"));
    else if (setup == "file")
        QVERIFY(writeBytes(path, old));
    else
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shot.jpg")));

    QString error;
    QString cause;
    QVERIFY(!writeJpegFile(image, path, 90, &error, &cause));
    QVERIFY2(error.contains(QStringLiteral("shot.jpg")), qPrintable(error));
    // The cause alone, without the file: what the error says after naming it.
    QVERIFY(!cause.isEmpty());
    QVERIFY2(!cause.contains(QStringLiteral("shot.jpg")), qPrintable(cause));
    // Ties the two outputs together: the message is some text naming the file, then ": ", then
    // exactly the cause.
    QVERIFY2(error.endsWith(QStringLiteral(": ") + cause), qPrintable(error + QStringLiteral(" | ") + cause));

    // The failed write must neither create the missing folder nor replace what stood at the
    // target.
    if (setup == "missing folder")
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("previews"))));
    else if (setup == "file")
        QCOMPARE(readBytes(path), old);
    else
        QVERIFY(QFileInfo(path).isDir());
    // Nothing left behind beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             setup == "missing folder" ? QStringList() : QStringList{QStringLiteral("shot.jpg")});
}

void TestJpegFile::headerSizeLimits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("accepted");

    // At 4096 wide, even the largest side the format's 16 bits can hold stays below 300 million
    // pixels, so this row tests the side alone.
    QTest::newRow("tallest side") << 4096 << kMaxJpegSide << true;
    // 20000 * 15000 is 300,000,000 pixels, still accepted. One more row adds 20,000 and must be
    // refused.
    QTest::newRow("exactly the pixel limit") << 20000 << 15000 << true;
    QTest::newRow("one row over the pixel limit") << 20000 << 15001 << false;
    // The product is 4,225,000,000, more than a signed 32-bit integer holds, so the row also
    // covers how the pixels are counted.
    QTest::newRow("65000 x 65000") << 65000 << 65000 << false;
    QTest::newRow("side over the JPEG limit") << kMaxJpegSide + 1 << 1 << false;
    QTest::newRow("no height") << 640 << 0 << false;
}

// The holder only reads the header: an accepted size is taken without decoding, a refused one
// without any attempt to decode.
void TestJpegFile::headerSizeLimits()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, accepted);

    // The holder starts with a decoded picture, so a refusal has to clear both the size and that
    // picture.
    const QImage previous = colourPicture(24, 16);
    JpegImage holder;
    QVERIFY(holder.loadFromData(encodeJpeg(previous, 90, nullptr)));
    QVERIFY(!holder.image().isNull());

    QCOMPARE(holder.loadFromData(withFrameSize(width, height)), accepted);
    if (accepted) {
        // Only the size is asked for: the data behind the patched header does not fill such a
        // picture.
        QCOMPARE(holder.size(), QSize(width, height));
    } else {
        QVERIFY(holder.isEmpty());
        QCOMPARE(holder.size(), QSize(0, 0));
        QVERIFY(holder.image().isNull());
    }
}

void TestJpegFile::damagedData_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<int>("cleanRows"); // rows that must decode close to the picture; -1: null picture

    const QByteArray whole = encodeJpeg(colourPicture(120, 96), 90, nullptr);
    QByteArray garbage = headersOnly(whole);
    // The fixed seed gives the same noise in each run.
    QRandomGenerator random(17);
    for (int i = 0; i < 4000; ++i)
        garbage.append(char(random.bounded(256)));
    // A frame that uses a quantisation table the file does not define: the header reads,
    // decoding cannot start.
    QByteArray noTable = whole;
    // Without a frame header the offset would be 0 and the next line would patch an unrelated
    // byte.
    QVERIFY(findSegment(noTable, 0xc0).marker);
    // Offset 10 holds the first component's id, 11 its sampling factors and 12 the number of its
    // quantisation table.
    noTable[findSegment(noTable, 0xc0).offset + 12] = 3;

    const qsizetype headers = headersOnly(whole).size();

    // The end of the last quarter of the data overwritten: the file is whole, its bottom damaged.
    QByteArray overwritten = whole;
    // With 600 bytes of headers in a file of 3000, this starts at 3000 - 2400 / 4 = 2400 and
    // changes every seventh byte. It stops short of the last two bytes, so the end marker stays
    // whole.
    for (qsizetype i = whole.size() - (whole.size() - headers) / 4; i < whole.size() - 2; i += 7)
        overwritten[i] = char(0x5a);

    // Cut short: no picture (libjpeg would fill the rest with grey).
    QTest::newRow("first half of the file") << whole.left(whole.size() / 2) << -1;
    // Halves only the coded data, so the cut surely lies behind the headers.
    QTest::newRow("half of the image data") << whole.left(headers + (whole.size() - headers) / 2) << -1;
    QTest::newRow("headers only") << headersOnly(whole) << -1;
    QTest::newRow("last bytes missing") << whole.left(whole.size() - 40) << -1;
    // The damage begins three quarters into the coded data; the top 32 of the 96 rows must have
    // come through unharmed.
    QTest::newRow("data overwritten near the end") << overwritten << 32;
    QTest::newRow("noise after the headers") << garbage << 0;
    // Bytes after the end marker do not count as damage, so the full 96 rows must be right.
    QTest::newRow("junk after the end") << whole + QByteArray(300, '\xff') + "junk" << 96;
    QTest::newRow("missing quantisation table") << noTable << -1;
}

void TestJpegFile::damagedData()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(int, cleanRows);

    JpegImage holder;
    // Loading succeeds even for the rows whose decoding fails, because the headers are complete;
    // the damage shows only in image().
    QVERIFY(holder.loadFromData(jpeg));
    QCOMPARE(holder.size(), QSize(120, 96));

    const QImage &image = holder.image();
    if (cleanRows < 0) {
        QVERIFY(image.isNull());
        // Asking again after a failed decoding gives the same answer, and the size from the header
        // stays.
        QVERIFY(holder.image().isNull());
        QCOMPARE(holder.size(), QSize(120, 96));
        return;
    }
    // For the noise row, with 0 clean rows, a null picture and a spoilt one are both accepted; a
    // picture that does come back must have the announced size.
    if (!image.isNull())
        QCOMPARE(image.size(), QSize(120, 96));
    if (cleanRows > 0) {
        QVERIFY(!image.isNull());
        const Difference d = difference(image, colourPicture(120, 96), cleanRows);
        QVERIFY2(d.max <= 16 && d.mean <= 3.0,
                 qPrintable(QStringLiteral("max %1, mean %2").arg(d.max).arg(d.mean)));
    }
}

void TestJpegFile::unreadableHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray whole = encodeJpeg(colourPicture(32, 32), 90, nullptr);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(colourPicture(32, 32).save(&png, "PNG"));

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("start of image only") << QByteArray("\xff\xd8", 2);
    // Keeps the frame header's marker and length but cuts off the precision and the size.
    QTest::newRow("cut before the frame header") << whole.left(findSegment(whole, 0xc0).offset + 4);
    QTest::newRow("text") << QByteArray("1920x1080\r\n1280x720\r\n");
    QTest::newRow("PNG") << png.data();
}

// A file that reads but has no JPEG header empties the holder.
void TestJpegFile::unreadableHeader()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    QVERIFY(writeBytes(good, encodeJpeg(colourPicture(24, 16), 90, nullptr)));
    QVERIFY(writeBytes(bad, bytes));

    JpegImage holder;
    QVERIFY(holder.load(good));
    // Makes the holder decode, so that the failed load has a finished picture to drop.
    QVERIFY(!holder.image().isNull());

    QVERIFY(!holder.load(bad));
    QVERIFY(holder.isEmpty());
    QCOMPARE(holder.size(), QSize(0, 0));
    QVERIFY(holder.image().isNull());

    // An emptied holder can be loaded again. This also gives the second path, loading from bytes,
    // something to clear.
    QVERIFY(holder.load(good));
    QVERIFY(!holder.loadFromData(bytes));
    QVERIFY(holder.isEmpty());
}

void TestJpegFile::unreadableFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than the file limit") << "huge";
}

// A file that cannot be read leaves the holder as it was.
void TestJpegFile::unreadableFile()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("1280x720.jpg"));
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("1280x720.jpg")));
    } else if (kind == "huge") {
        // Starts like a JPEG; the rest is a hole that takes no disk space.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(encodeJpeg(colourPicture(8, 8), 90, nullptr)) > 0);
        // Growing the file leaves it one byte over the limit, behind a valid beginning, so its
        // size is the reason for refusal.
        QVERIFY(file.resize(kMaxJpegFileBytes + 1));
    }

    const QImage previous = colourPicture(40, 30);
    JpegImage holder;
    QVERIFY(holder.loadFromData(encodeJpeg(previous, 90, nullptr)));
    // The cache key identifies the picture's data. If it is the same after the failed load, the
    // holder kept the very picture and did not decode it anew.
    const qint64 key = holder.image().cacheKey();

    QVERIFY(!holder.load(path));
    QCOMPARE(holder.size(), QSize(40, 30));
    QCOMPARE(holder.image().cacheKey(), key);
    QVERIFY(holdsPicture(holder, previous));
}

void TestJpegFile::decodesOnce()
{
    const QImage first = colourPicture(50, 20);
    JpegImage holder;
    QVERIFY(holder.loadFromData(encodeJpeg(first, 90, nullptr)));
    // The first call decodes. An equal key on the later calls shows that the result was kept.
    const qint64 key = holder.image().cacheKey();
    QVERIFY(!holder.image().isNull());
    QCOMPARE(holder.image().cacheKey(), key);

    // A copy shares the decoded picture.
    const JpegImage copy = holder;
    QCOMPARE(copy.image().cacheKey(), key);

    // A new load drops the old picture.
    QImage second = colourPicture(30, 44).mirrored(true, false);
    QVERIFY(holder.loadFromData(encodeJpeg(second, 90, nullptr)));
    QVERIFY(holder.image().cacheKey() != key);
    QVERIFY(holdsPicture(holder, second));
    // The copy made earlier must keep the first picture while the holder moves on to the second.
    QVERIFY(holdsPicture(copy, first));

    holder.clear();
    QVERIFY(holder.isEmpty());
    QVERIFY(holder.image().isNull());
}

// CMYK and YCCK pictures (print work; libjpeg gives them only as CMYK) are read as the browsers show
// them, whole and row by row, inverted inks and plain ones alike.
void TestJpegFile::inkPictures_data()
{
    // The colour space travels as an int, which the table can hold without registering another
    // type, and is cast back in the test.
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("adobe");
    QTest::newRow("CMYK, Adobe's inverted inks") << int(JCS_CMYK) << true;
    QTest::newRow("CMYK, plain inks") << int(JCS_CMYK) << false;
    // Plain YCCK has no row: libjpeg takes a file of four components without the Adobe marker as
    // CMYK.
    QTest::newRow("YCCK, Adobe's inverted inks") << int(JCS_YCCK) << true;
}

void TestJpegFile::inkPictures()
{
    QFETCH(int, space);
    QFETCH(bool, adobe);
    const QByteArray jpeg = inkJpeg(J_COLOR_SPACE(space), adobe);
    const QImage picture = inkPicture();
    JpegImage holder;
    QVERIFY(holder.loadFromData(jpeg));
    QVERIFY(!holder.image().isNull());
    QVERIFY(holdsPicture(holder, picture));

    // The second way to read the same bytes: rows come in order from the top, each written
    // straight into a scan line of 32-bit pixels.
    JpegRowReader rows;
    QVERIFY(rows.open(jpeg));
    QCOMPARE(QSize(rows.width(), rows.height()), picture.size());
    QImage decoded(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < decoded.height(); ++y)
        QVERIFY(rows.readRow(reinterpret_cast<quint32 *>(decoded.scanLine(y))));
    // No tolerance here: both readers decode the same data and must agree on each pixel.
    QCOMPARE(decoded, holder.image());
    // Opaque, as RGB32 holds them.
    QCOMPARE(qAlpha(reinterpret_cast<const quint32 *>(decoded.constScanLine(0))[0]), 255);
}

QTEST_GUILESS_MAIN(TestJpegFile)
#include "tst_jpegfile.moc"
