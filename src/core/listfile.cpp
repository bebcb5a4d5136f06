#include "listfile.h"
#include "core/atomicfile.h"
#include "core/coretexts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace rv {

namespace {

// Windows-1251, bytes 0x80 to 0xFF. 0x98 has no character in that code page; it maps to
// U+0098 so that no byte turns into a replacement character.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, //
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
// A line that passes cannot be told apart from text written by this program.
bool isValidUtf8(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

QString decodeCp1251(const unsigned char *p, qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    QChar *out = s.data();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = QChar(p[i] < 0x80 ? char16_t(p[i]) : kCp1251High[p[i] - 0x80]);
    return s;
}

QString decodeLine(QStringDecoder &utf8, const unsigned char *p, qsizetype n)
{
    if (isValidUtf8(p, n))
        return utf8.decode(QByteArrayView(p, n));
    return decodeCp1251(p, n);
}

QString displayPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString writeError(const QString &path, const QString &cause)
{
    return texts::cannotWriteFile(displayPath(path), cause);
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QStringList parseListFile(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype size = bytes.size();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        size = nul;

    // A byte order mark is content like any other character: QString::fromUtf8 would drop it
    // from the start of every line.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QStringList entries;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        entries.append(decodeLine(utf8, data + start, i - start));
        ++i;
        if (c == '\r' && i < size && data[i] == '\n')
            ++i; // CR LF is one break; LF CR is two
        start = i;
    }
    if (start < size)
        entries.append(decodeLine(utf8, data + start, size - start));
    return entries;
}

QByteArray formatListFile(const QStringList &entries)
{
    QByteArray out;
    qsizetype estimate = 0;
    for (const QString &entry : entries)
        estimate += entry.size() + 2;
    out.reserve(estimate);
    for (const QString &entry : entries) {
        out.append(entry.toUtf8());
        out.append("\r\n", 2);
    }
    return out;
}

bool readListFile(const QString &path, QStringList *entries, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, texts::cannotOpenFile(displayPath(path), file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, texts::cannotReadFile(displayPath(path), file.errorString()));
        return false;
    }
    if (entries)
        *entries = parseListFile(bytes);
    return true;
}

bool writeListFile(const QString &path, const QStringList &entries, QString *error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        // A file without any write bit counts as read-only even for a user (root) whom the
        // system would let write it anyway; QSaveFile would otherwise replace it by renaming.
        const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (!info.isWritable() || (info.permissions() & writeBits) == 0) {
            setError(error, writeError(path, texts::fileReadOnly()));
            return false;
        }
    }

    QString cause;
    if (!writeFileAtomically(path, formatListFile(entries), &cause)) {
        setError(error, writeError(path, cause));
        return false;
    }
    return true;
}

} // namespace rv
