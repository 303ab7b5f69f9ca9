#include "net/worldsocket.h"

#include "base/log.h"
#include "net/clientsession.h"
#include "net/messages.h"
#include "net/opcodes.h"
#include "net/timer.h"
#include "net/worldsession.h"

WorldSocket::WorldSocket() : Sockets::ThreadSocket(nullptr, 0), m_decoder(maxPayload) {
    SetReadTarget(m_decoder.target(), static_cast<int32_t>(m_decoder.missing()));
}

WorldSocket::~WorldSocket() {
    Stop();
}

bool WorldSocket::Connect(const std::string& host, const std::string& service, ClientSession*& session) {
    session = nullptr;
    if (IsConnected())
        return Start(host, service); // refuses with its line
    // The read state belongs to the receive thread: set it up before the thread runs.
    JoinThread();
    m_decoder.reset();
    SetReadTarget(m_decoder.target(), static_cast<int32_t>(m_decoder.missing()));
    // The session is in place before the receive thread starts: a connection
    // that the other end resets at once must still reach it as a disconnection.
    std::unique_ptr<ClientSession> fresh = std::make_unique<ClientSession>(this);
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_session = fresh.get();
        m_hosting = false;
        m_heldForModel.clear();
    }
    if (!Start(host, service))
        return false; // the session's end clears m_session
    session = fresh.release();
    return true;
}

void WorldSocket::SendPacket(const WorldPacket& packet) {
    uint8_t header[8];
    uint32_t size = static_cast<uint32_t>(packet.size()) + 4;
    uint32_t opcode = packet.GetOpcode();
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(size >> (24 - 8 * i));
        header[4 + i] = uint8_t(opcode >> (24 - 8 * i));
    }
    Sockets::ConstBuffer parts[2] = {{header, sizeof header}, {packet.contents(), packet.size()}};
    try {
        SendParts(parts, 2);
    } catch (const Sockets::SendError& e) {
        mainLog.writeError("SOCKET: sending %s (0x%.4X) failed: %s; the connection is closed",
                           opcodeName(opcode), opcode, e.what());
        SetDisconnectReason(std::string("sending failed: ") + e.what());
        Abort();
    }
}

void WorldSocket::SetModelSession(WorldSession* session) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    model_session = session;
    if (!session)
        return;
    for (std::unique_ptr<WorldPacket>& held : m_heldForModel)
        session->QueuePacket(std::move(held));
    m_heldForModel.clear();
}

void WorldSocket::SetHosting(bool hosting) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_hosting = hosting;
    if (hosting || m_heldForModel.empty())
        return;
    mainLog.writeError("SOCKET: %zu packets for the model session dropped: it never started",
                       m_heldForModel.size());
    m_heldForModel.clear();
}

void WorldSocket::ClearSession(const ClientSession* session) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session == session)
        m_session = nullptr;
}

ClientSession* WorldSocket::GetSession() const {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session;
}

void WorldSocket::OnRead() {
    FrameDecoder::Result r = m_decoder.commit(m_decoder.missing());
    if (r == FrameDecoder::Result::TooBig || r == FrameDecoder::Result::TooSmall) {
        // The payload that follows would be read as headers: the stream is lost.
        uint32_t opcode = m_decoder.headerOpcode();
        mainLog.writeError("SOCKET: received header: with size %u and opcode %s (0x%.4X) (too big size)\n",
                           m_decoder.payloadLength(), opcodeName(opcode), opcode);
        SetDisconnectReason("the server sent a broken message");
        EndConnection();
        return;
    }
    if (r == FrameDecoder::Result::Packet)
        Dispatch(m_decoder.takePacket());
    SetReadTarget(m_decoder.target(), static_cast<int32_t>(m_decoder.missing()));
}

void WorldSocket::OnDisconnect() {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session) {
        m_session->QueuePacket(std::make_unique<WorldPacket>(SMSG_DISCONNECT));
    } else {
        mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but m_session doesn't exists",
                           opcodeName(SMSG_DISCONNECT), unsigned(SMSG_DISCONNECT));
    }
}

void WorldSocket::Dispatch(std::unique_ptr<WorldPacket> packet) {
    const uint32_t opcode = packet->GetOpcode();
    const OpcodeInfo* info = opcodeInfo(opcode);
    if (!info) {
        mainLog.writeError("SESSION: received non-existed opcode (0x%.4X)", opcode);
        return;
    }
    if (info->route == Route::Socket) {
        if (opcode == SMSG_PONG)
            HandlePong(*packet);
        return;
    }
    if (info->route == Route::Server)
        return;

    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // The model's player coming back to its match, or taking the model over:
    // what follows is the model's, which the main thread starts only once it
    // has the kicks so far.
    if (opcode == SMSG_MATCH_RESUME && packet->size() >= 5 &&
        MatchResumeInfo::runsModel(packet->read<uint8_t>(4)))
        m_hosting = true;
    if (opcode == SMSG_TAKE_MODEL)
        m_hosting = true;
    const bool modelToo = info->route == Route::Model || info->route == Route::Both;
    const bool modelTakes = model_session || (m_hosting && m_heldForModel.size() < maxHeldForModel);
    if (modelToo && modelTakes) {
        // The copy is made first: the original goes to the client session.
        std::unique_ptr<WorldPacket> copy =
            info->route == Route::Both ? std::make_unique<WorldPacket>(*packet) : std::move(packet);
        if (model_session)
            model_session->QueuePacket(std::move(copy));
        else
            m_heldForModel.push_back(std::move(copy));
    } else if (info->route == Route::Model || (modelToo && m_hosting)) {
        // Only a model reads it and this player runs none, or a host's model
        // has let too much wait for it.
        mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but model_session doesn't exists",
                           info->name, opcode);
        if (info->route == Route::Model)
            return;
    }
    if (packet) {
        if (m_session) {
            m_session->QueuePacket(std::move(packet));
        } else {
            mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but m_session doesn't exists",
                               info->name, opcode);
        }
    }
}

void WorldSocket::HandlePong(WorldPacket& packet) {
    SmsgPong pong;
    if (!SmsgPong::decode(packet, pong)) {
        logMalformedPayload(packet);
        return;
    }
    // The difference of the low 32 bits is the round trip, as long as it is
    // below about seven minutes.
    int32_t latency = static_cast<int32_t>(static_cast<uint32_t>(fileTimeNow()) - pong.sendTimeLow);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session)
        m_session->SetLatency(latency);
    if (model_session)
        model_session->SetLatency(latency);
}
