#include "protocol/lga/proto_lga_data.h"

ProtoLgaData* ProtoLgaData::m_pInstance = nullptr;

ProtoLgaData::ProtoLgaData() = default;
ProtoLgaData::~ProtoLgaData() = default;
ProtoLgaData::ProtoLgaData(const ProtoLgaData&) = default;
ProtoLgaData& ProtoLgaData::operator=(const ProtoLgaData&) = default;

// Never destroyed, as designed: callers may hold references into it to the end.
ProtoLgaData* ProtoLgaData::Instance() {
    if (!m_pInstance) m_pInstance = new ProtoLgaData;
    return m_pInstance;
}
