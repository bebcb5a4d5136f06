/*
 * Runs functions of the program's core on raw fuzz bytes and describes the first result that
 * breaks a rule. Expected results are mostly worked out a second way, from regular expressions,
 * Qt's conversions or a byte walk, and must stay apart from the code under test, or both would
 * share one mistake. Other checks send a result back through its reader: a list, a size entry or
 * an encoded picture must return unchanged in what it holds. Checks build on each other, so a
 * picture that was just encoded also goes through the check for arbitrary JPEG data. Between calls
 * only constant tables and patterns are kept.
 */
#pragma once
// What the fuzz targets check on every input. The regression test checks the same on the
// stored inputs, so a harness property that breaks shows up in the normal test run too.
// Every check returns an empty string when the input keeps all properties, else what broke.

#include "core/captureargs.h"
#include "core/csslength.h"
#include "core/intconv.h"
#include "core/jpegfile.h"
#include "core/listfile.h"
#include "core/sizeentry.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace rvfuzz {

// Printable form for messages: control characters, non-ASCII and quotes escaped, long text cut.
inline QString show(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size() && i < 80; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\')
            out += QChar(c);
        else
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    }
    if (text.size() > 80)
        out += QStringLiteral("...");
    return out + QLatin1Char('"');
}

inline QString show(const std::optional<qint32> &value)
{
    return value ? QString::number(*value) : QStringLiteral("error");
}

inline QString show(const QStringList &list)
{
    QStringList parts;
    // Only the first eight entries are written out, but the count in front is that of the whole
    // list, so a wrong number of entries still shows in the message.
    for (qsizetype i = 0; i < list.size() && i < 8; ++i)
        parts += show(list.at(i));
    if (list.size() > 8)
        parts += QStringLiteral("...");
    return QStringLiteral("%1 [%2]").arg(list.size()).arg(parts.join(QStringLiteral(", ")));
}

// ---- list files

// The lines of a list file as byte ranges, found independently of the reader.
inline QList<QByteArray> listFileLines(const QByteArray &bytes)
{
    // The first NUL ends the text, and bytes behind it belong to no line.
    qsizetype end = bytes.indexOf('\0');
    if (end < 0)
        end = bytes.size();
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            // CR, LF and CR LF each end one line, so "a\r\n\nb" gives "a", an empty line and "b".
            // Comparing with end rather than the array's size keeps the look-ahead from passing
            // the NUL.
            if (c == '\r' && i + 1 < end && bytes.at(i + 1) == '\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    // A last line without a break counts only if it has bytes: "a\n" and "a" both give one line,
    // "\n" gives one empty line, and an empty file gives none.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// A list of arbitrary entries with no line breaks and no NUL; kept from format to parse.
inline QString checkListRoundTrip(const QStringList &entries)
{
    const QByteArray formatted = rv::formatListFile(entries);
    // Only an empty list may give an empty file. A list of one empty entry has to write something,
    // or it would read back as no entries at all.
    if (entries.isEmpty() != formatted.isEmpty())
        return QStringLiteral("format of %1 gives %2 bytes").arg(show(entries)).arg(formatted.size());
    const QStringList again = rv::parseListFile(formatted);
    if (again != entries)
        return QStringLiteral("format then parse of %1 gives %2").arg(show(entries), show(again));
    return {};
}

inline QString checkListFile(const QByteArray &bytes)
{
    const QStringList entries = rv::parseListFile(bytes);
    const QList<QByteArray> lines = listFileLines(bytes);
    if (entries.size() != lines.size())
        return QStringLiteral("%1 lines read as %2").arg(lines.size()).arg(show(entries));

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const QString &entry = entries.at(i);
        // Qt's own strict decoder decides what counts as UTF-8.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Qt's decode() does its work when its result is turned into a string, so this assignment
        // has to come before hasError(), although the text itself is not used. The decoder is made
        // afresh for each line so that an error can't carry over, and being stateless it counts a
        // sequence cut off at the end of the line as an error.
        const QString decoded = utf8.decode(line);
        if (!utf8.hasError()) {
            // A UTF-8 line comes back byte for byte, a byte order mark included.
            if (entry.toUtf8() != line)
                return QStringLiteral("UTF-8 line %1 read as %2").arg(i).arg(show(entry));
            continue;
        }
        // Any other line is one character per byte, ASCII unchanged.
        if (entry.size() != line.size())
            return QStringLiteral("1251 line %1 of %2 bytes read as %3")
                .arg(i)
                .arg(line.size())
                .arg(show(entry));
        for (qsizetype k = 0; k < line.size(); ++k) {
            const uchar b = uchar(line.at(k));
            const char16_t c = entry.at(k).unicode();
            // An ASCII byte must keep its value, while a byte from 0x80 up must only not turn into
            // ASCII. Which character it becomes is not compared, so a wrong entry in the upper
            // half of the code page would pass here.
            if (b < 0x80 ? c != b : c < 0x80)
                return QStringLiteral("1251 line %1 byte %2 (0x%3) read as U+%4")
                    .arg(i)
                    .arg(k)
                    .arg(int(b), 2, 16, QLatin1Char('0'))
                    .arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }

    // The loop above has shown that the entries hold no CR, LF or NUL, since the lines had none
    // and no other byte turned into one. That is what the round trip needs of its input.
    if (const QString broken = checkListRoundTrip(entries); !broken.isEmpty())
        return broken;

    // The same bytes as UTF-8 text cut into entries at CR, LF and NUL: any such list survives a
    // write and a read, whatever characters it holds.
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n')).replace(QChar(u'\0'), QLatin1Char('\n'));
    // Splitting empty text would give one empty entry, hence the separate case for no entries.
    // Here "a\r\nb" gives three entries, the middle one empty, and a break at the end gives an
    // empty last entry; the round trip must keep both.
    return checkListRoundTrip(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

// ---- integer conversion and size entries

// strToInt worked out from patterns and Qt's conversions.
inline std::optional<qint32> expectedStrToInt(const QString &text)
{
    // The whole text has to match: spaces may lead but not follow, a tab is refused, and one sign
    // at most may stand before the digits. So "  +12" reads and "12 " does not.
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral(" *([+-]?)([0-9]+)")));
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral(" *([+-]?)(?:\\$|0[xX]|[xX])([0-9A-Fa-f]+)")));
    // Leading zeros are dropped so that the length limits below measure the size of the number:
    // "000000000007" has twelve digits but only one that counts.
    auto significant = [](QString digits) {
        while (digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return digits.isEmpty() ? QStringLiteral("0") : digits;
    };

    if (const auto m = decimal.match(text); m.hasMatch()) {
        const QString digits = significant(m.captured(2));
        if (digits.size() > 10)
            return std::nullopt;
        // Ten digits at most are left, which a 64-bit number holds with room to spare. The sign is
        // applied before the range test because the range is lopsided: -2147483648 reads,
        // 2147483648 does not.
        qint64 value = digits.toLongLong();
        if (m.captured(1) == QLatin1String("-"))
            value = -value;
        if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            return std::nullopt;
        return qint32(value);
    }
    // Text such as "0x10" gets here because the decimal pattern must match to the end and stops at
    // the x.
    if (const auto m = hex.match(text); m.hasMatch()) {
        const QString digits = significant(m.captured(2));
        if (digits.size() > 8)
            return std::nullopt;
        // Hexadecimal covers all 32 bits and wraps instead of being refused: $FFFFFFFF gives -1,
        // and -$FFFFFFFF gives 1. The negation is done unsigned because a signed one could
        // overflow.
        quint32 value = digits.toUInt(nullptr, 16);
        if (m.captured(1) == QLatin1String("-"))
            value = 0u - value;
        return qint32(value);
    }
    return std::nullopt;
}

inline QString checkStrToInt(const QString &text)
{
    const std::optional<qint32> got = rv::strToInt(text);
    const std::optional<qint32> expected = expectedStrToInt(text);
    if (got != expected)
        return QStringLiteral("strToInt(%1) = %2, expected %3").arg(show(text), show(got), show(expected));
    return {};
}

// Any number written out by Qt reads back, in decimal and in hexadecimal.
inline QString checkNumberReadsBack(qint32 n)
{
    // For 5 the forms are "5", "  +5", "$5" and "0X00000005"; for -1 they are "-1", "  -1",
    // "$ffffffff" and "0XFFFFFFFF". A plus is added only to numbers that bring no sign, as two
    // signs would not read.
    const QStringList forms = {QString::number(n),
                               (n < 0 ? QStringLiteral("  ") : QStringLiteral("  +")) + QString::number(n),
                               QStringLiteral("$%1").arg(quint32(n), 0, 16),
                               QStringLiteral("0X%1").arg(quint32(n), 8, 16, QLatin1Char('0')).toUpper()};
    for (const QString &form : forms) {
        const std::optional<qint32> got = rv::strToInt(form);
        if (got != n)
            return QStringLiteral("strToInt(%1) = %2, expected %3").arg(show(form), show(got)).arg(n);
    }
    // The complement always has the other sign and exists for every value, where negating the
    // smallest number would overflow: -2147483648 is paired with 2147483647, and 0 with -1.
    const QString entry = rv::normalisedSizeEntry(n, ~n);
    const rv::ParsedSize size = rv::parseSizeEntry(entry);
    if (!size.ok() || size.width != n || size.height != ~n)
        return QStringLiteral("%1 does not read back as %2 by %3").arg(show(entry)).arg(n).arg(~n);
    return {};
}

inline bool sameSize(const rv::ParsedSize &a, const rv::ParsedSize &b)
{
    // The ratio is compared exactly, so a difference in the last bit counts. Width, height and
    // ratio are compared for refused entries too, so these must hold the same values on both
    // sides.
    return a.error == b.error && a.width == b.width && a.height == b.height && a.scale == b.scale;
}

// The ratio after "@", worked out from the digits: ASCII digits with at most one point and digits
// on both sides, from 1 to 4 as a decimal number (compared on its digits, before any rounding).
inline std::optional<double> expectedScale(const QString &text)
{
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("0*([0-9]*)(?:\\.([0-9]+))?")));
    const QRegularExpressionMatch m = decimal.match(text);
    // The pattern also matches empty text and ".5", because the part before the point may be
    // empty; both are refused here.
    if (!m.hasMatch() || text.isEmpty() || text.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString whole = m.captured(1); // without leading zeros
    static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
    const bool fractionZero = !m.captured(2).contains(nonZero);
    // Comparing digits keeps rounding out of the decision: 3.99999999999999999999 is in range
    // although it rounds to 4, and 4.00000000000000000001 is refused although it rounds to 4 as
    // well.
    const bool inRange = whole == QLatin1String("1") || whole == QLatin1String("2") ||
                         whole == QLatin1String("3") || (whole == QLatin1String("4") && fractionZero);
    if (!inRange)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    double value = 0;
    std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    return value;
}

// What a list entry gives, found apart from the parser: the width before the first Latin x (empty
// without one), the height after it up to the first "@", the ratio after that; the first of them
// that does not read is the error.
inline rv::ParsedSize expectedSizeEntry(const QString &text)
{
    // Neither half can run past its separator: "1x2x3" has the height "2x3" and fails there, and
    // "1@2x3" fails on its width "1@2". The dot has to match line breaks, or a break within the
    // ratio would be reported as a bad width.
    static const QRegularExpression entry(
        QRegularExpression::anchoredPattern(QStringLiteral("([^x]*)x([^@]*)(?:@(.*))?")),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = entry.match(text);
    rv::ParsedSize size;
    const std::optional<qint32> width = expectedStrToInt(m.captured(1));
    if (!m.hasMatch() || !width) {
        size.error = rv::SizeError::Width;
        return size;
    }
    const std::optional<qint32> height = expectedStrToInt(m.captured(2));
    if (!height) {
        size.error = rv::SizeError::Height;
        return size;
    }
    // The start is -1 only when there is no "@". "1x2@" has an empty ratio with a valid start, so
    // it is read and refused instead of being taken for an entry without one.
    if (m.capturedStart(3) >= 0) {
        const std::optional<double> scale = expectedScale(m.captured(3));
        if (!scale) {
            size.error = rv::SizeError::Scale;
            return size;
        }
        size.scale = *scale;
    }
    // Set only once all parts have read, so that a refused entry keeps the default numbers, which
    // sameSize compares too.
    size.width = *width;
    size.height = *height;
    return size;
}

inline QString show(const rv::ParsedSize &size)
{
    if (!size.ok())
        return QStringLiteral("error %1").arg(int(size.error));
    // Seventeen significant digits tell any two doubles apart, so two ratios that differ never
    // print alike.
    return QStringLiteral("%1x%2@%3").arg(size.width).arg(size.height).arg(size.scale, 0, 'g', 17);
}

inline QString checkSizeText(const QString &text)
{
    if (const QString broken = checkStrToInt(text); !broken.isEmpty())
        return broken;

    const rv::ParsedSize size = rv::parseSizeEntry(text);
    const rv::SizeText parts = rv::splitSizeText(text);
    if (size.error == rv::SizeError::Format)
        return QStringLiteral("list entry %1 gave a format error").arg(show(text));
    const rv::ParsedSize expected = expectedSizeEntry(text);
    if (!sameSize(size, expected))
        return QStringLiteral("entry %1 gave %2, expected %3").arg(show(text), show(size), show(expected));
    // The split may drop nothing but the first x: for "1x2@3" the height part has to keep "2@3".
    if (parts.width + (text.contains(QLatin1Char('x')) ? QStringLiteral("x") : QString()) + parts.height !=
        text)
        return QStringLiteral("%1 split into %2 and %3")
            .arg(show(text), show(parts.width), show(parts.height));

    if (size.ok()) {
        const QString entry = rv::normalisedSizeEntry(size.width, size.height, size.scale);
        const rv::ParsedSize again = rv::parseSizeEntry(entry);
        if (!sameSize(again, size) || !sameSize(rv::parseCustomSize(entry), size))
            return QStringLiteral("%1 read as %2 normalises to %3, which reads differently")
                .arg(show(text), show(size), show(entry));
    }

    const rv::ParsedSize custom = rv::parseCustomSize(text);
    // The two parsers may differ only on text without an x, which is a format error when typed and
    // a width error in a list.
    if (!text.contains(QLatin1Char('x'))) {
        if (custom.error != rv::SizeError::Format)
            return QStringLiteral("typed %1 without x gave error %2").arg(show(text)).arg(int(custom.error));
    } else if (!sameSize(custom, size)) {
        return QStringLiteral("typed %1 read differently from the list entry").arg(show(text));
    }
    return {};
}

inline QString checkSizeEntry(const QByteArray &bytes)
{
    // The first 8 bytes also give two numbers, so that every 32-bit value can come up.
    qint32 numbers[2] = {0, 0};
    // Input shorter than eight bytes leaves the rest zero: five bytes fill the first number and
    // one byte of the second. The same bytes are used again below as text.
    std::memcpy(numbers, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), sizeof numbers)));
    for (const qint32 n : numbers) {
        if (const QString broken = checkNumberReadsBack(n); !broken.isEmpty())
            return broken;
    }
    return checkSizeText(QString::fromUtf8(bytes));
}

// ---- CSS lengths

inline QString checkCssLength(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const qint32 got = rv::cssLengthToInt(text);
    if (got < 0)
        return QStringLiteral("cssLengthToInt(%1) = %2").arg(show(text)).arg(got);

    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && !(digits.isEmpty() && c == QLatin1Char('0')))
            digits += c;
    }
    // Digits count wherever they stand and signs and points are skipped, so "-1.5em" gives 15.
    // More than ten digits, or a value above 2147483647, is expected to give 0.
    const qint64 value = digits.size() > 10 ? -1 : digits.toLongLong(); // "" gives 0
    const qint32 expected = value < 0 || value > std::numeric_limits<qint32>::max() ? 0 : qint32(value);
    if (got != expected)
        return QStringLiteral("cssLengthToInt(%1) = %2, expected %3").arg(show(text)).arg(got).arg(expected);
    return {};
}

// ---- JPEG

inline QString checkJpegData(const QByteArray &data)
{
    rv::JpegImage holder;
    if (!holder.loadFromData(data)) {
        if (!holder.isEmpty())
            return QStringLiteral("refused data left a %1x%2 picture")
                .arg(holder.width())
                .arg(holder.height());
        return {};
    }
    const int w = holder.width(), h = holder.height();
    // The product is taken in 64 bits, as two large sides could overflow an int before the limit
    // is compared.
    if (w < 1 || h < 1 || w > rv::kMaxJpegSide || h > rv::kMaxJpegSide ||
        qint64(w) * h > rv::kMaxDecodePixels)
        return QStringLiteral("accepted a %1x%2 header").arg(w).arg(h);

    const QImage &image = holder.image();
    // A null picture is allowed, since a good header may be followed by data that does not decode.
    if (!image.isNull() && (image.size() != holder.size() || image.format() != QImage::Format_RGB32))
        return QStringLiteral("%1x%2 header decoded as %3x%4, format %5")
            .arg(w)
            .arg(h)
            .arg(image.width())
            .arg(image.height())
            .arg(int(image.format()));
    const QImage &again = holder.image();
    if (&again != &image || again.cacheKey() != image.cacheKey())
        return QStringLiteral("the picture was decoded again");

    // A later refused file empties the holder.
    if (holder.loadFromData(QByteArray()) || !holder.isEmpty() || !holder.image().isNull())
        return QStringLiteral("empty data after a good file kept a picture");
    return {};
}

// Walks the marker segments up to the start of scan; the size, component count and frame
// type of the first frame header, and whether the file starts with a JFIF header.
struct JpegFrame
{
    bool jfif = false;
    int marker = 0;
    int width = 0;
    int height = 0;
    int components = 0;
};

inline std::optional<JpegFrame> jpegFrame(const QByteArray &jpeg)
{
    // Reading past the end gives -1, which equals no marker byte and so ends the walk on a cut-off
    // file.
    auto at = [&](qsizetype i) { return i < jpeg.size() ? int(uchar(jpeg.at(i))) : -1; };
    if (at(0) != 0xff || at(1) != 0xd8)
        return std::nullopt;
    JpegFrame frame;
    qsizetype i = 2;
    while (at(i) == 0xff && at(i + 3) >= 0) {
        const int marker = at(i + 1);
        const int length = at(i + 2) << 8 | at(i + 3);
        // The JFIF segment only counts directly after the two opening bytes, and the five bytes
        // compared include the NUL that ends the name.
        if (i == 2)
            frame.jfif = marker == 0xe0 && jpeg.mid(i + 4, 5) == QByteArray("JFIF", 5);
        // Frame headers use 0xc0 to 0xcf except for these three, which mark other segments. Height
        // comes before width in them, after one byte of sample precision.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc &&
            frame.marker == 0) {
            frame.marker = marker;
            frame.height = at(i + 5) << 8 | at(i + 6);
            frame.width = at(i + 7) << 8 | at(i + 8);
            frame.components = at(i + 9);
        }
        if (marker == 0xda)
            return frame;
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20. Even a length of 0 moves on by two, so the walk ends.
        i += 2 + length;
    }
    return std::nullopt;
}

// Input: width, height, quality and pixel format from the first four bytes, then the pixel bytes,
// repeated to fill the picture.
inline QString checkJpegEncode(const QByteArray &bytes)
{
    auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : uchar(0); };
    static const QImage::Format formats[] = {
        QImage::Format_RGB32,      QImage::Format_ARGB32,      QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,     QImage::Format_BGR888,      QImage::Format_RGB16,
        QImage::Format_Grayscale8, QImage::Format_Grayscale16, QImage::Format_Indexed8,
        QImage::Format_Mono,       QImage::Format_RGBA64,      QImage::Format_RGBX8888,
        QImage::Format_RGB30,      QImage::Format_Alpha8};
    const int width = 1 + byte(0) % 64;
    const int height = 1 + byte(1) % 64;
    const int quality = int(byte(2)) - 20; // libjpeg clamps to 1..100
    // Stored inputs pick a format by its place in the table, so reordering or extending the table
    // changes what they test.
    const QImage::Format format = formats[byte(3) % std::size(formats)];
    const QByteArray pixels = bytes.mid(4);

    QImage image(width, height, format);
    if (image.isNull())
        return QStringLiteral("no %1x%2 picture").arg(width).arg(height);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(i, 255 - i, i / 2));
        image.setColorTable(table);
    } else if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    qsizetype k = 0;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        // Whole scan lines are filled, padding included, and k runs on from row to row. With no
        // pixel bytes the modulo is not evaluated, which would otherwise divide by zero.
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            line[x] = pixels.isEmpty() ? 0 : uchar(pixels.at(k++ % pixels.size()));
    }

    QString error;
    const QByteArray jpeg = rv::encodeJpeg(image, quality, &error);
    const QString what =
        QStringLiteral("%1x%2 format %3 quality %4").arg(width).arg(height).arg(int(format)).arg(quality);
    if (jpeg.isEmpty())
        return QStringLiteral("%1 not encoded: %2").arg(what, error);
    const std::optional<JpegFrame> frame = jpegFrame(jpeg);
    // Three components are required for every source format, greyscale and one-bit pictures
    // included.
    if (!frame || !frame->jfif || frame->marker != 0xc0 || frame->components != 3 || frame->width != width ||
        frame->height != height)
        return QStringLiteral("%1 encoded without a baseline JFIF header of its size").arg(what);

    rv::JpegImage holder;
    if (!holder.loadFromData(jpeg) || holder.width() != width || holder.height() != height)
        return QStringLiteral("%1 reads back as %2x%3").arg(what).arg(holder.width()).arg(holder.height());
    const QImage &decoded = holder.image();
    if (decoded.isNull() || decoded.size() != image.size())
        return QStringLiteral("%1 decodes to %2x%3").arg(what).arg(decoded.width()).arg(decoded.height());
    return checkJpegData(jpeg);
}

// ---- capture tool arguments

// Arguments separated by NUL bytes, each read as UTF-8.
inline QStringList nulSeparated(const QByteArray &bytes)
{
    QStringList arguments;
    // Splitting empty input would give one empty argument instead of none. Otherwise empty parts
    // are kept: "a" followed by a NUL gives "a" and an empty argument.
    if (bytes.isEmpty())
        return arguments;
    for (const QByteArray &part : bytes.split('\0'))
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

inline QString checkCaptureArgs(const QByteArray &bytes)
{
    const QStringList arguments = nulSeparated(bytes);
    const rv::CaptureArgsResult result = rv::parseCaptureArgs(arguments);
    const QString what = show(arguments);
    if (!result.ok())
        return result.exitCode == rv::kExitUsage
                   ? QString()
                   : QStringLiteral("%1 refused with exit code %2").arg(what).arg(result.exitCode);
    if (result.exitCode != rv::kExitOk)
        return QStringLiteral("%1 accepted with exit code %2").arg(what).arg(result.exitCode);

    const rv::CaptureArgs &args = result.args;
    if (args.help || args.version)
        return {};
    if (args.address.isEmpty() || args.outDir.isEmpty())
        return QStringLiteral("%1 accepted without an address or folder").arg(what);
    if (args.shot.quality < 1 || args.shot.quality > 100 || args.delayMs < 0 || args.delayMs > 3'600'000 ||
        args.timeoutS < 1 || args.timeoutS > 86'400)
        return QStringLiteral("%1 accepted quality %2, delay %3, timeout %4")
            .arg(what)
            .arg(args.shot.quality)
            .arg(args.delayMs)
            .arg(args.timeoutS);
    if (args.userAgent && args.level)
        return QStringLiteral("%1 accepted both a user agent and a level").arg(what);
    // The address must equal a whole argument exactly, so the parser may not trim or complete it.
    // The same holds for the text of each size below.
    if (!arguments.contains(args.address))
        return QStringLiteral("%1 gave address %2, not one of the arguments").arg(what, show(args.address));
    for (const rv::CaptureSize &size : args.sizes) {
        const rv::ParsedSize parsed = rv::parseCustomSize(size.entry);
        if (!parsed.ok() || parsed.width != size.width || parsed.height != size.height)
            return QStringLiteral("%1 gave size %2 as %3x%4")
                .arg(what, show(size.entry))
                .arg(size.width)
                .arg(size.height);
        if (!arguments.contains(size.entry))
            return QStringLiteral("%1 gave size %2, not one of the arguments").arg(what, show(size.entry));
    }

    // The same texts as a size list: they stop at the first entry that does not read.
    QList<rv::CaptureSize> listed;
    QString error;
    const bool listOk = rv::parseCaptureSizes(arguments, false, &listed, &error);
    qsizetype firstBad = -1;
    for (qsizetype i = 0; i < arguments.size() && firstBad < 0; ++i) {
        if (!rv::parseSizeEntry(arguments.at(i)).ok())
            firstBad = i;
    }
    // The order matters: once the first test has passed, a refused list is known to have a bad
    // entry, so firstBad is a valid index. An empty message is tested separately because any text
    // contains an empty argument.
    if (listOk != (firstBad < 0) || (listOk && listed.size() != arguments.size()) ||
        (!listOk && (error.isEmpty() || !error.contains(arguments.at(firstBad)))))
        return QStringLiteral("%1 as a size list: %2")
            .arg(what, listOk ? QStringLiteral("accepted") : show(error));
    return {};
}

} // namespace rvfuzz
