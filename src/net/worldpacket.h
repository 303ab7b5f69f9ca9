// A protocol message: an opcode and its payload.
#pragma once

#include "net/bytebuffer.h"

class WorldPacket : public ByteBuffer {
public:
    explicit WorldPacket(uint32_t opcode = 0, size_t reserve = 0) : ByteBuffer(reserve), m_opcode(opcode) {}

    uint32_t GetOpcode() const { return m_opcode; }
    void SetOpcode(uint32_t opcode) { m_opcode = opcode; }

private:
    uint32_t m_opcode;
};
