#pragma once

#include "options/optionsfile.h"

// The records that optionssaver writes. Every field names the run and the save, and the path's length
// changes from save to save, so that a file mixed from two saves never reads as one of them.
inline OptionsRecord savedRecord(int run, int save)
{
    using namespace Qt::StringLiterals;
    return OptionsRecord{QString::number(run), QString::number(save),
                         u"/pictures/run %1/save %2/"_s.arg(run).arg(save) + QString(save * 37 % 500, u'x') +
                             u".png"_s};
}

// The bytes of options.txt that hold record, as WriteOptionsFile writes them.
inline QByteArray savedBytes(const OptionsRecord &record)
{
    return "1=" + record.top->toUtf8() + "\r\n2=" + record.left->toUtf8() +
           "\r\n3=" + record.picturePath->toUtf8() + "\r\n";
}
