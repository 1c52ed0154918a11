#pragma once
// Paint objects to and from their records, the compressed paint stream, the
// smooth path through stroke points and the page background's image fitting.
//
// Paint stream: the zlib stream (level 9) of one record as
// marshalPaintPacket writes it, followed by the record's uncompressed length
// as u32 little-endian. Readers rely on the zlib stream's own end.
#include <QImage>
#include <QPainterPath>
#include <QSharedPointer>
#include <QSize>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/whiteboard/paint_packet.h"

// A new paint object from a record; null for a null record or a draw type
// without a class. A record ownerUid of 0 takes *fallbackOwnerUid (callers
// pass the record's own).
QSharedPointer<VectogramDataBase> createVectogramData(const PaintPacket* packet,
                                                      const std::uint32_t* fallbackOwnerUid);
// The common fields of the record into the object.
void copyPaintHeader(const PaintPacket& packet, VectogramDataBase& object,
                     const std::uint32_t* fallbackOwnerUid);
// The body of the record into an object of its draw type. A text record
// older (lower textVersion) than the object leaves it unchanged.
void fillFromPacket(const PaintPacket& packet, VectogramDataBase& object);
// A copy through the object's record: only what the record carries, and
// complete set.
QSharedPointer<VectogramDataBase> cloneVectogramData(QSharedPointer<VectogramDataBase> source);

// The paint stream of bytes into *result; false for no bytes or when zlib
// fails.
bool compressData(const void* bytes, std::size_t length, std::string* result);
// The record of a paint stream, its frameId and paintId set to the given
// ones; null when the stream does not inflate (or would inflate beyond
// [dovadavov] PaintStreamMaxBytes, 64 MiB by default) or holds no known
// record. The caller owns the record.
PaintPacket* unpackPaintData(const void* compressed, std::size_t length, const std::string& frameId,
                             const std::string& paintId);

// One point: a 1-pixel line; two or three: straight segments; four or more:
// quadratic segments through the midpoints. False for no point.
bool buildSmoothPath(const QVector<QPointF>& points, QPainterPath& path);

bool loadImageFromFile(QImage& image, const std::u16string& path);
QSize fitSizeKeepAspect(const QSize& source, const QSize& bounds);
// The source scaled into width x height keeping its aspect, centred on
// white; the source itself when it fits exactly. False for a null source or
// an empty target.
bool fitImageToSize(const QImage& source, int width, int height, QImage& result);
