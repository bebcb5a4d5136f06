#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/jpegrows.h" // the limits of a JPEG file

namespace rv {

// Baseline JFIF, 3 colour components, libjpeg defaults otherwise. Returns an empty array and
// sets *error on any failure (libjpeg's errors come back here instead of ending the process).
QByteArray encodeJpeg(const QImage &image, int quality, QString *error);

// Encodes and writes to a temporary file beside path, then renames it into place, so that
// a failed write never destroys an existing file. On failure *error names the file and the cause,
// and *cause, when asked for, holds the cause alone (for a list that names the files otherwise).
// root: as for writeFileAtomically.
bool writeJpegFile(const QImage &image, const QString &path, int quality, QString *error,
                   QString *cause = nullptr, const QString &root = QString());
// Writes JPEG data that is already encoded, the same way.
bool writeJpegData(const QByteArray &data, const QString &path, QString *error, QString *cause = nullptr,
                   const QString &root = QString());

// The shared snapshot holder of the results viewer: load() reads the whole file and its
// header; the picture is decoded once, on first use, and kept.
class JpegImage
{
public:
    // Reads the file. Returns false when the file cannot be read (holder unchanged) or when
    // its header is not a readable JPEG header (holder then empty).
    bool load(const QString &path);
    bool loadFromData(const QByteArray &data);
    void clear();

    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QSize size() const { return QSize(m_width, m_height); }

    // The decoded picture (RGB32), decoded on the first call. Null when the data does not
    // decode; a failed decode is not tried again.
    const QImage &image() const;

private:
    QByteArray m_data;
    int m_width = 0;
    int m_height = 0;
    mutable QImage m_image;
    mutable bool m_decoded = false;
};

} // namespace rv
