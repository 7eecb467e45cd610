/*
 * Reads from the source at the view's own position, then writes over the bytes just read the part
 * of each patch that falls among them; writing is refused.
 */
#include "patcheddevice.h"

#include <algorithm>
#include <cstring>

PatchedDevice::PatchedDevice(QIODevice &source, QList<BytePatch> patches)
    : m_source(source),
      m_patches(std::move(patches))
{}

qint64 PatchedDevice::size() const
{
    return m_source.size();
}

qint64 PatchedDevice::readData(char *data, qint64 maxSize)
{
    const qint64 start = pos();
    if (!m_source.seek(start))
        return -1;
    const qint64 read = m_source.read(data, maxSize);
    if (read <= 0)
        return read;
    for (const BytePatch &patch : m_patches) {
        // Ten bytes read at 100 share 100 to 102 with a 4-byte patch at 98: its last 2 bytes go to
        // data[0].
        const qint64 from = std::max(start, patch.offset);
        const qint64 to = std::min(start + read, patch.offset + qint64(patch.bytes.size()));
        if (from < to)
            std::memcpy(data + (from - start), patch.bytes.constData() + (from - patch.offset),
                        size_t(to - from));
    }
    return read;
}

qint64 PatchedDevice::writeData(const char *, qint64)
{
    return -1;
}
