#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

// A few bytes of a file, replaced.
struct BytePatch
{
    qint64 offset = 0;
    QByteArray bytes;
};

// A read-only view of source (an open, random-access device) in which the bytes of patches replace
// those at their offsets; everything else reads byte for byte as in source. The view is as long as
// source; a patch that reaches past its end is cut there. Patches must not overlap. source is read from
// wherever the view is, so nothing else may read it while the view is open; it must outlive the view.
class PatchedDevice : public QIODevice
{
public:
    PatchedDevice(QIODevice &source, QList<BytePatch> patches);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QIODevice &m_source;
    const QList<BytePatch> m_patches;
};
