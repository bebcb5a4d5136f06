#pragma once
#include <QString>
#include <QStringList>

namespace rv {

inline const QString kCustomSizeEntry = QStringLiteral("Другой...");
inline const QString kMsgBadFormat = QStringLiteral("Разрешение указано в неверном формате!");
inline const QString kMsgBadWidth = QStringLiteral("Неправильно указана ширина!");
inline const QString kMsgBadHeight = QStringLiteral("Неправильно указана высота!");

struct SizeText
{
    QString width;  // everything before the first Latin "x" (empty when there is none)
    QString height; // everything after it (the whole text when there is none)
};

// Splits at the first U+0078; "X" and Cyrillic "х" do not separate.
SizeText splitSizeText(const QString &text);

enum class SizeError { None, Format, Width, Height };

struct ParsedSize
{
    SizeError error = SizeError::None;
    qint32 width = 0;
    qint32 height = 0;
    bool ok() const { return error == SizeError::None; }
};

// A list entry: Width is reported before Height, never Format.
ParsedSize parseSizeEntry(const QString &text);
// A typed custom size: Format when the text holds no Latin "x", then as parseSizeEntry.
ParsedSize parseCustomSize(const QString &text);

// "1024x768": decimal, no leading zeros, "-" for negatives.
QString normalisedSizeEntry(qint32 width, qint32 height);

// The sizes the window lists when it has no size list file (without the custom-size entry).
QStringList layoutSizeEntries();

// The user-facing message of an error (empty for None).
QString sizeErrorMessage(SizeError error);

} // namespace rv
