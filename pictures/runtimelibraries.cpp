#include "runtimelibraries.h"

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// A library opened by its name as it was linked, searched for as the program's own libraries are, and
// never closed: its functions are used until the process ends.
class OpenedLibrary
{
public:
    explicit OpenedLibrary(const char *soname)
        : m_soname(soname),
          m_handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            m_error = QString::fromLocal8Bit(::dlerror());
    }

    // Sets function to the library's function of that name; false, with the reason kept, where it has none.
    template <typename Function> bool find(Function &function, const char *name)
    {
        if (!m_handle)
            return false;
        function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        if (!function && m_error.isEmpty())
            m_error = u"%1 has no %2"_s.arg(QLatin1StringView(m_soname), QLatin1StringView(name));
        return function != nullptr;
    }

    QString error() const { return m_error; }

private:
    const char *const m_soname;
    void *const m_handle;
    QString m_error;
};

} // namespace

const WebPFunctions &WebPFunctions::get()
{
    static const WebPFunctions functions = [] {
        WebPFunctions loaded;
        OpenedLibrary webp(QUORVANE_LIBWEBP);
        OpenedLibrary demux(QUORVANE_LIBWEBPDEMUX);
        const bool found = webp.find(loaded.getFeaturesInternal, "WebPGetFeaturesInternal") &&
                           webp.find(loaded.initDecoderConfigInternal, "WebPInitDecoderConfigInternal") &&
                           webp.find(loaded.decode, "WebPDecode") &&
                           webp.find(loaded.freeDecBuffer, "WebPFreeDecBuffer") &&
                           demux.find(loaded.demuxInternal, "WebPDemuxInternal") &&
                           demux.find(loaded.demuxDelete, "WebPDemuxDelete") &&
                           demux.find(loaded.demuxGetI, "WebPDemuxGetI") &&
                           demux.find(loaded.demuxGetFrame, "WebPDemuxGetFrame") &&
                           demux.find(loaded.demuxReleaseIterator, "WebPDemuxReleaseIterator") &&
                           demux.find(loaded.demuxGetChunk, "WebPDemuxGetChunk") &&
                           demux.find(loaded.demuxReleaseChunkIterator, "WebPDemuxReleaseChunkIterator");
        if (!found) {
            const QString error = !webp.error().isEmpty() ? webp.error() : demux.error();
            loaded = WebPFunctions();
            loaded.m_error = error;
        }
        return loaded;
    }();
    return functions;
}
