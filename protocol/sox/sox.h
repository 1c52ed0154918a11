#pragma once
// The whole sox encoding: buffer, packer, reader, records and errors.
#include "protocol/sox/block_buffer.h"
#include "protocol/sox/marshallable.h"
#include "protocol/sox/pack.h"
#include "protocol/sox/packet_error.h"
