#pragma once
// Notice files for the tests of the reply reports: rich text that starts
// with a bold "NOTICE:", ordinary, very long or holding pictures.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace lumtest {

inline QByteArray rtfHead() { return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n\\f0\\fs20 "; }

// A picture as the rich text holds it.
inline QByteArray rtfPicture(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" +
           QByteArray::number(image.height()) + "\n" + png.toHex() + "}";
}

// Short paragraphs up to about `bytes`, the last one "LASTPARAGRAPH".
inline QByteArray noticeOfParagraphs(qsizetype bytes)
{
    QByteArray rtf = rtfHead() + "{\\b NOTICE:} first paragraph.\\par\n";
    for (int i = 1; rtf.size() < bytes; ++i) rtf += "Paragraph P" + QByteArray::number(i) + " of the notice.\\par\n";
    return rtf + "LASTPARAGRAPH\\par}";
}

// One paragraph of words up to `bytes` at most, the last word "LASTWORD".
inline QByteArray noticeOfWords(qsizetype bytes)
{
    QByteArray rtf = rtfHead() + "{\\b NOTICE:} ";
    const QByteArray words = "long notice text that goes on and on without end ";
    while (rtf.size() < bytes - 2 * words.size()) rtf += words;
    return rtf + "LASTWORD}";
}

} // namespace lumtest
