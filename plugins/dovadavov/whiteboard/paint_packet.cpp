/*
 * Converts whiteboard paint records to and from the ZQPack byte stream. createPaintPacket maps a
 * draw type to the layout struct that holds its body. unmarshalPaintPacket calls it to allocate
 * the record, then fills the fields in exactly the order marshalPaintPacket pushes them. Both
 * functions walk the same three stages: the common header, the body for the draw type, then the
 * paintKind/itemId/ownerUid trailer. No field is tagged, so writer and reader must change
 * together; a single mismatch shifts every later field.
 */
#include "plugins/dovadavov/whiteboard/paint_packet.h"

// The virtual destructor makes PaintPacket polymorphic, which the dynamic_cast in as() needs. It
// also lets a layout be destroyed through the base pointer the factory returns.
PaintPacket::~PaintPacket() = default;

// Accepts exactly the values createPaintPacket has a case for, so true here means the factory
// returns a record. For example, 7 fails both ranges (above 4, below 8), while 8 passes the
// second; 5, 6, 7 and anything above 20 are rejected.
bool isPaintDrawType(std::uint32_t t) {
    return t <= 4 || (t >= 8 && t <= 20);
}

// Several draw types share one layout, and the shared layouts take t in their constructor so the
// record keeps its exact type. For example, 1 and 9 both build a PaintPacketRect, but drawType
// stays 1 or 9, and marshal switches on that value later.
PaintPacket* createPaintPacket(std::uint32_t t) {
    switch (t) {
        case 0:
            return new PaintPacketRoundRect();
        case 1:
        case 9:
            return new PaintPacketRect(t);
        case 2:
        case 10:
            return new PaintPacketLine(t);
        case 3:
        case 8:
        case 11:
            return new PaintPacketPoints(t);
        case 4:
            return new PaintPacketText();
        case 12:
            return new PaintPacketCircle();
        case 13:
            return new PaintPacketSquare();
        case 14:
        case 15:
            return new PaintPacketTriangle(t);
        case 16:
        case 17:
        case 18:
            return new PaintPacketQuad(t);
        case 19:
        case 20:
            return new PaintPacketPolygon(t);
        default:
            return nullptr;
    }
}

namespace {

// A point is two signed 32-bit words, x first, so 8 bytes per point.
void pushPoint(ZQPack& p, const ZQPoint& pt) {
    p.pushInt32(pt.x).pushInt32(pt.y);
}

ZQPoint popPoint(ZQUnPack& up) {
    ZQPoint pt;
    pt.x = up.popInt32();
    pt.y = up.popInt32();
    return pt;
}

// Every record ends with these three fields; only text writes two more words after them. The order
// here must match popTrailer.
void pushTrailer(ZQPack& p, const PaintPacket& r) {
    p.pushUint8(r.paintKind).pushVarstr(r.itemId).pushUint32(r.ownerUid);
}

void popTrailer(ZQUnPack& up, PaintPacket& r) {
    r.paintKind = up.popUint8();
    up.popVarstr(r.itemId);
    r.ownerUid = up.popUint32();
}

template <typename T>
void pushCorners(ZQPack& p, const T& corners) {
    // The count comes from the container's size. For the fixed triangle and quad arrays it is
    // always 3 or 4; for point vectors it is their current length, so an empty vector writes a
    // lone 0 and no points.
    p.pushUint32(static_cast<std::uint32_t>(corners.size()));
    for (const ZQPoint& c : corners) pushPoint(p, c);
}

// The record's layout when it is the one of its draw type.
template <typename Layout>
const Layout* as(const PaintPacket* r) {
    // The cast yields null when the record's dynamic class is another layout, e.g. a
    // PaintPacketLine whose drawType was set to 9, and marshal then returns false.
    return dynamic_cast<const Layout*>(r);
}

}  // namespace

bool marshalPaintPacket(const PaintPacket* r, ZQPack& p) {
    if (!r) return false;
    // The common header goes out before the layout is checked, and it is the same for every draw
    // type.
    p.pushUint32(r->drawType)
        .pushUint32(kPaintPacketReserved)
        .pushVarstr(r->frameId)
        .pushVarstr(r->paintId)
        .pushUint32(r->color)
        .pushUint8(r->penWidth);
    // Dispatches on the stored drawType, not on the object's class; each case confirms the class
    // with as() before touching layout fields.
    switch (r->drawType) {
        case 0: {
            const auto* l = as<PaintPacketRoundRect>(r);
            if (!l) return false;
            p.pushInt32(l->startX).pushInt32(l->startY).pushInt32(l->endX).pushInt32(l->endY);
            p.pushInt32(l->radiusX).pushInt32(l->radiusY).pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 1:
        case 9: {
            const auto* l = as<PaintPacketRect>(r);
            if (!l) return false;
            p.pushInt32(l->startX).pushInt32(l->startY).pushInt32(l->endX).pushInt32(l->endY);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 2:
        case 10: {
            const auto* l = as<PaintPacketLine>(r);
            if (!l) return false;
            p.pushInt32(l->startX).pushInt32(l->startY).pushInt32(l->endX).pushInt32(l->endY);
            break;
        }
        case 3:
        case 8:
        case 11: {
            const auto* l = as<PaintPacketPoints>(r);
            if (!l) return false;
            pushCorners(p, l->points);
            break;
        }
        case 12: {
            const auto* l = as<PaintPacketCircle>(r);
            if (!l) return false;
            p.pushInt32(l->centreX).pushInt32(l->centreY).pushInt32(l->radius);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 13: {
            const auto* l = as<PaintPacketSquare>(r);
            if (!l) return false;
            p.pushInt32(l->left).pushInt32(l->top).pushInt32(l->side);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 14:
        case 15: {
            const auto* l = as<PaintPacketTriangle>(r);
            if (!l) return false;
            pushCorners(p, l->corners);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 16:
        case 17:
        case 18: {
            const auto* l = as<PaintPacketQuad>(r);
            if (!l) return false;
            pushCorners(p, l->corners);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        case 19:
        case 20: {
            const auto* l = as<PaintPacketPolygon>(r);
            if (!l) return false;
            pushCorners(p, l->points);
            p.pushInt32(l->extra1).pushInt32(l->extra2);
            break;
        }
        // Text returns from inside its case because its trailer sits between the font block and
        // textVersion, so the shared pushTrailer after the switch must not run a second time.
        case 4: {
            const auto* l = as<PaintPacketText>(r);
            if (!l) return false;
            p.pushInt32(l->startX).pushInt32(l->startY).pushInt32(l->endX).pushInt32(l->endY);
            p.pushVarstr(l->text);
            // All 92 bytes of the fixed array are written whatever the text holds.
            p.pushBlock32(l->fontBlock.data(), l->fontBlock.size());
            pushTrailer(p, *r);
            p.pushInt32(l->textVersion).pushInt32(l->extra2);
            return true;
        }
        default:
            return false;
    }
    // Reached by every non-text case that broke out of the switch.
    pushTrailer(p, *r);
    return true;
}

PaintPacket* unmarshalPaintPacket(ZQUnPack* up) {
    if (!up) return nullptr;
    // The draw type decides both which class is allocated and which body is read. An unknown type
    // returns null after consuming only these four bytes.
    const std::uint32_t type = up->popUint32();
    PaintPacket* r = createPaintPacket(type);
    if (!r) return nullptr;
    up->popUint32();  // reserved: whatever a peer wrote, this side writes its own
    up->popVarstr(r->frameId);
    up->popVarstr(r->paintId);
    r->color = up->popUint32();
    r->penWidth = up->popUint8();
    switch (type) {
        case 0: {
            // The static_cast holds because createPaintPacket chose the class from this same type
            // value, so each case below always sees its own layout.
            auto* l = static_cast<PaintPacketRoundRect*>(r);
            l->startX = up->popInt32();
            l->startY = up->popInt32();
            l->endX = up->popInt32();
            l->endY = up->popInt32();
            l->radiusX = up->popInt32();
            l->radiusY = up->popInt32();
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 1:
        case 9: {
            auto* l = static_cast<PaintPacketRect*>(r);
            l->startX = up->popInt32();
            l->startY = up->popInt32();
            l->endX = up->popInt32();
            l->endY = up->popInt32();
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 2:
        case 10: {
            auto* l = static_cast<PaintPacketLine*>(r);
            l->startX = up->popInt32();
            l->startY = up->popInt32();
            l->endX = up->popInt32();
            l->endY = up->popInt32();
            break;
        }
        case 3:
        case 8:
        case 11:
            // Read with popContainer into the vector, the counterpart of the count-then-points
            // form pushCorners writes.
            up->popContainer(static_cast<PaintPacketPoints*>(r)->points);
            break;
        case 12: {
            auto* l = static_cast<PaintPacketCircle*>(r);
            l->centreX = up->popInt32();
            l->centreY = up->popInt32();
            l->radius = up->popInt32();
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 13: {
            auto* l = static_cast<PaintPacketSquare*>(r);
            l->left = up->popInt32();
            l->top = up->popInt32();
            l->side = up->popInt32();
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 14:
        case 15: {
            auto* l = static_cast<PaintPacketTriangle*>(r);
            up->popUint32();  // always three corners, whatever the count says
            // Fills the fixed array in place; with the count discarded, exactly 3 points (24
            // bytes) are consumed.
            for (ZQPoint& c : l->corners) c = popPoint(*up);
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 16:
        case 17:
        case 18: {
            auto* l = static_cast<PaintPacketQuad*>(r);
            up->popUint32();  // always four corners
            // Exactly 4 points, 32 bytes, regardless of the count word just dropped.
            for (ZQPoint& c : l->corners) c = popPoint(*up);
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 19:
        case 20: {
            auto* l = static_cast<PaintPacketPolygon*>(r);
            up->popContainer(l->points);
            l->extra1 = up->popInt32();
            l->extra2 = up->popInt32();
            break;
        }
        case 4: {
            auto* l = static_cast<PaintPacketText*>(r);
            l->startX = up->popInt32();
            l->startY = up->popInt32();
            l->endX = up->popInt32();
            l->endY = up->popInt32();
            up->popVarstr(l->text);
            // Fills the whole 92-byte array, the counterpart of pushBlock32 in marshal.
            up->popFixedBlock(l->fontBlock.data(), l->fontBlock.size());
            popTrailer(*up, *r);
            l->textVersion = up->popInt32();
            l->extra2 = up->popInt32();
            // Returns early for the same reason as marshal: this record's trailer has already been
            // read.
            return r;
        }
        default:
            // Unreachable, since createPaintPacket returned null for any type without a case here.
            break;
    }
    popTrailer(*up, *r);
    return r;
}
