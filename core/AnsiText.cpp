#include "core/AnsiText.h"

#include <QList>

#include <algorithm>

namespace {

// 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined (they decode to the C1 control of that value).
constexpr char16_t kHighBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char encodeChar(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighBlock[i] != 0 && kHighBlock[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

namespace AnsiText {

QByteArray encode(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4())
        out.append(encodeChar(c));
    return out;
}

QString decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u <= 0x9F && kHighBlock[u - 0x80] != 0)
            out.append(QChar(kHighBlock[u - 0x80]));
        else
            out.append(QChar(u));
    }
    return out;
}

QString fit(const QString& text, int maxChars)
{
    // Plain ASCII reads the same in Windows-1252; history and contact reloads fit every row's texts, nearly all
    // of them ASCII, so that case skips the two conversions.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && maxChars >= 0)
        return text.left(maxChars);
    return decode(encode(text).left(maxChars));
}

} // namespace AnsiText
