#pragma once

#include <QString>

// Why a picture was refused, as the decoder process words it: one of its own fixed reasons, then, where
// its decoding child said something, the child's words, escaped, marked as the decoder's. A window shows
// the reason as its own words and the child's only under "Show Details...".
struct PictureRefusal
{
    QString reason;
    // The child's words as "The picture's decoder said: “…”"; empty where it said nothing.
    QString decoderWords;

    // The refusal as one text, as the decoder process sends it: the reason, then words, which hold no
    // quotation mark “ or ” (they come escaped), marked as the decoder's.
    [[nodiscard]] static QString told(const QString &reason, const QString &words);
    // The refusal that told() worded as text; a text without the decoder's words is all reason.
    [[nodiscard]] static PictureRefusal of(const QString &text);
};
