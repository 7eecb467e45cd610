#pragma once

#include <QString>
#include <webp/decode.h>
#include <webp/demux.h>

// libwebp and libwebpdemux, loaded when first asked for instead of with the program. The decoder
// process asks before it forks a decoding child, which, confined, could open no library.
// The table is loaded once, on the first call, from any thread, and stays. Where a library or one of
// its functions is missing, isLoaded() is false and error() says why; the functions are then null.

struct WebPFunctions
{
    decltype(&WebPGetFeaturesInternal) getFeaturesInternal = nullptr;
    decltype(&WebPInitDecoderConfigInternal) initDecoderConfigInternal = nullptr;
    decltype(&WebPDecode) decode = nullptr;
    decltype(&WebPFreeDecBuffer) freeDecBuffer = nullptr;
    decltype(&WebPDemuxInternal) demuxInternal = nullptr;
    decltype(&WebPDemuxDelete) demuxDelete = nullptr;
    decltype(&WebPDemuxGetI) demuxGetI = nullptr;
    decltype(&WebPDemuxGetFrame) demuxGetFrame = nullptr;
    decltype(&WebPDemuxReleaseIterator) demuxReleaseIterator = nullptr;
    decltype(&WebPDemuxGetChunk) demuxGetChunk = nullptr;
    decltype(&WebPDemuxReleaseChunkIterator) demuxReleaseChunkIterator = nullptr;

    // The inline calls of libwebp's headers, which pass the version of the headers built against.
    VP8StatusCode getFeatures(const uint8_t *data, size_t size, WebPBitstreamFeatures *features) const
    {
        return getFeaturesInternal(data, size, features, WEBP_DECODER_ABI_VERSION);
    }
    int initDecoderConfig(WebPDecoderConfig *config) const
    {
        return initDecoderConfigInternal(config, WEBP_DECODER_ABI_VERSION);
    }
    WebPDemuxer *demux(const WebPData *data) const
    {
        return demuxInternal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
    }

    bool isLoaded() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    static const WebPFunctions &get();

private:
    QString m_error;
};
