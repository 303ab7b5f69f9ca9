#include "net/worldsocket.h"

#include "base/log.h"
#include "net/clientsession.h"
#include "net/messages.h"
#include "net/opcodes.h"
#include "net/timer.h"
#include "net/worldsession.h"

WorldSocket::WorldSocket() : Sockets::ThreadSocket(nullptr, 0), decoder_(maxPayload) {
    setReadTarget(decoder_.target(), static_cast<int32_t>(decoder_.missing()));
}

WorldSocket::~WorldSocket() {
    stop();
}

bool WorldSocket::connect(const std::string& host, const std::string& service, ClientSession*& session) {
    session = nullptr;
    if (isConnected())
        return start(host, service); // refuses with its line
    // The read state belongs to the receive thread: set it up before the thread runs.
    joinThread();
    decoder_.reset();
    setReadTarget(decoder_.target(), static_cast<int32_t>(decoder_.missing()));
    // The session is in place before the receive thread starts: a connection
    // that the other end resets at once must still reach it as a disconnection.
    std::unique_ptr<ClientSession> fresh = std::make_unique<ClientSession>(this);
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        session_ = fresh.get();
        hosting_ = false;
        heldForModel_.clear();
    }
    if (!start(host, service))
        return false; // the session's end clears session_
    session = fresh.release();
    return true;
}

void WorldSocket::sendPacket(const WorldPacket& packet) {
    uint8_t header[8];
    uint32_t size = static_cast<uint32_t>(packet.size()) + 4;
    uint32_t opcode = packet.getOpcode();
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(size >> (24 - 8 * i));
        header[4 + i] = uint8_t(opcode >> (24 - 8 * i));
    }
    Sockets::ConstBuffer parts[2] = {{header, sizeof header}, {packet.contents(), packet.size()}};
    try {
        sendParts(parts, 2);
    } catch (const Sockets::SendError& e) {
        mainLog.writeError("SOCKET: sending %s (0x%.4X) failed: %s; the connection is closed",
                           opcodeName(opcode), opcode, e.what());
        setDisconnectReason(std::string("sending failed: ") + e.what());
        abort();
    }
}

void WorldSocket::setModelSession(WorldSession* session) {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    model_session = session;
    if (!session)
        return;
    for (std::unique_ptr<WorldPacket>& held : heldForModel_)
        session->queuePacket(std::move(held));
    heldForModel_.clear();
}

void WorldSocket::setHosting(bool hosting) {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    hosting_ = hosting;
    if (hosting || heldForModel_.empty())
        return;
    mainLog.writeError("SOCKET: %zu packets for the model session dropped: it never started",
                       heldForModel_.size());
    heldForModel_.clear();
}

void WorldSocket::clearSession(const ClientSession* session) {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_ == session)
        session_ = nullptr;
}

ClientSession* WorldSocket::getSession() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return session_;
}

void WorldSocket::onRead() {
    FrameDecoder::Result r = decoder_.commit(decoder_.missing());
    if (r == FrameDecoder::Result::TooBig || r == FrameDecoder::Result::TooSmall) {
        // The payload that follows would be read as headers: the stream is lost.
        uint32_t opcode = decoder_.headerOpcode();
        mainLog.writeError("SOCKET: received header: with size %u and opcode %s (0x%.4X) (too big size)\n",
                           decoder_.payloadLength(), opcodeName(opcode), opcode);
        setDisconnectReason("the server sent a broken message");
        endConnection();
        return;
    }
    if (r == FrameDecoder::Result::Packet)
        dispatch(decoder_.takePacket());
    setReadTarget(decoder_.target(), static_cast<int32_t>(decoder_.missing()));
}

void WorldSocket::onDisconnect() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_) {
        session_->queuePacket(std::make_unique<WorldPacket>(SMSG_DISCONNECT));
    } else {
        mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but m_session doesn't exists",
                           opcodeName(SMSG_DISCONNECT), unsigned(SMSG_DISCONNECT));
    }
}

void WorldSocket::dispatch(std::unique_ptr<WorldPacket> packet) {
    const uint32_t opcode = packet->getOpcode();
    const OpcodeInfo* info = opcodeInfo(opcode);
    if (!info) {
        mainLog.writeError("SESSION: received non-existed opcode (0x%.4X)", opcode);
        return;
    }
    if (info->route == Route::Socket) {
        if (opcode == SMSG_PONG)
            handlePong(*packet);
        return;
    }
    if (info->route == Route::Server)
        return;

    std::lock_guard<std::mutex> lock(sessionMutex_);
    // The model's player coming back to its match, or taking the model over:
    // what follows is the model's, which the main thread starts only once it
    // has the kicks so far.
    if (opcode == SMSG_MATCH_RESUME && packet->size() >= 5 &&
        MatchResumeInfo::runsModel(packet->read<uint8_t>(4)))
        hosting_ = true;
    if (opcode == SMSG_TAKE_MODEL)
        hosting_ = true;
    const bool modelToo = info->route == Route::Model || info->route == Route::Both;
    const bool modelTakes = model_session || (hosting_ && heldForModel_.size() < maxHeldForModel);
    if (modelToo && modelTakes) {
        // The copy is made first: the original goes to the client session.
        std::unique_ptr<WorldPacket> copy =
            info->route == Route::Both ? std::make_unique<WorldPacket>(*packet) : std::move(packet);
        if (model_session)
            model_session->queuePacket(std::move(copy));
        else
            heldForModel_.push_back(std::move(copy));
    } else if (info->route == Route::Model || (modelToo && hosting_)) {
        // Only a model reads it and this player runs none, or a host's model
        // has let too much wait for it.
        mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but model_session doesn't exists",
                           info->name, opcode);
        if (info->route == Route::Model)
            return;
    }
    if (packet) {
        if (session_) {
            session_->queuePacket(std::move(packet));
        } else {
            mainLog.writeError("SOCKET: received opcode %s (0x%.4X), but m_session doesn't exists",
                               info->name, opcode);
        }
    }
}

void WorldSocket::handlePong(WorldPacket& packet) {
    SmsgPong pong;
    if (!SmsgPong::decode(packet, pong)) {
        logMalformedPayload(packet);
        return;
    }
    // The difference of the low 32 bits is the round trip, as long as it is
    // below about seven minutes.
    int32_t latency = static_cast<int32_t>(static_cast<uint32_t>(fileTimeNow()) - pong.sendTimeLow);
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_)
        session_->setLatency(latency);
    if (model_session)
        model_session->setLatency(latency);
}
