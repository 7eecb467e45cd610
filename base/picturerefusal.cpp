#include "picturerefusal.h"

namespace {

// The decoder's words cannot close their quotation, so the first mark is where they begin.
constexpr QStringView wordsMark = u" The picture's decoder said: “";
constexpr QChar wordsEnd = u'”';

} // namespace

QString PictureRefusal::told(const QString &reason, const QString &words)
{
    return words.isEmpty() ? reason : reason + wordsMark.toString() + words + wordsEnd;
}

PictureRefusal PictureRefusal::of(const QString &text)
{
    const qsizetype mark = text.indexOf(wordsMark);
    if (mark < 0 || !text.endsWith(wordsEnd))
        return {text, QString()};
    return {text.left(mark), text.sliced(mark + 1)};
}
