// The state line of zelvikfootball-bot --states-every and of
// zelvikfootball-sim --replay --states-every: the match time and each
// piece's position and velocity, numbers that read back to the same doubles.
#pragma once

#include <nlohmann/json.hpp>

struct World;

using Json = nlohmann::ordered_json;

// {"ev":"state","t":T,"pieces":[[x,y,vx,vy],...]}, pieces in their order.
Json stateLine(double t, const World& world);

// One line of text: text from the wire that is not UTF-8 is printed with
// replacement characters rather than stopping the program.
std::string jsonText(const Json& line);
