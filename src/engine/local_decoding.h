#pragma once

#include <QString>

typedef struct _GstElementFactory GstElementFactory;

// A melody is decoded from the bytes of its own file only: decodebin may
// plug nothing but the demuxers, parsers and decoders named here. Anything
// else (network sources, adaptive-streaming demuxers, playlist and SDP
// readers, and whatever a plugin installed later brings) is refused.
namespace localDecoding {

bool allowed(GstElementFactory *factory);

// Why a file that needs the refused factory for the caps is not played.
QString refusal(GstElementFactory *factory, const QString &caps);

} // namespace localDecoding
