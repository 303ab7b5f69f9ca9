// A protocol message: an opcode and its payload.
#pragma once

#include "net/bytebuffer.h"

class WorldPacket : public ByteBuffer {
public:
    explicit WorldPacket(uint32_t opcode = 0, size_t reserve = 0) : ByteBuffer(reserve), opcode_(opcode) {}

    uint32_t getOpcode() const { return opcode_; }
    void setOpcode(uint32_t opcode) { opcode_ = opcode; }

private:
    uint32_t opcode_;
};
