/*
 * Turns a world's pieces into the state line as ordered JSON, and prints such a line as one line
 * of text.
 */
#include "jsonlines/stateline.h"

#include "sim/world.h"

Json stateLine(double t, const World& world) {
    Json pieces = Json::array();
    for (const Piece& d : world.dibs)
        pieces.push_back(Json::array({d.mpos.x, d.mpos.y, d.vel.x, d.vel.y}));
    return Json{{"ev", "state"}, {"t", t}, {"pieces", std::move(pieces)}};
}

std::string jsonText(const Json& line) {
    // An indent of -1 gives compact output on a single line.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}
